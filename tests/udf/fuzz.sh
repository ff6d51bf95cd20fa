#!/bin/sh
# Fuzzes FloatToStr's format parser with libFuzzer (clang, ASan + UBSan).
# Not part of ctest: it runs for a fixed time.
#   tests/udf/fuzz.sh [seconds] [build-dir]     (defaults: 20, /tmp/zelvo-fuzz)
# Needs clang and libclang-rt-14-dev (or the matching compiler-rt).
set -eu
seconds=${1:-20}
out=${2:-/tmp/zelvo-fuzz}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/corpus"
ib_util=$(ls /usr/lib/x86_64-linux-gnu/libib_util.so /usr/lib/x86_64-linux-gnu/firebird/3.0/lib/libib_util.so 2>/dev/null | head -n1)

# Seeds: the default money format and the other features, behind 8 value bytes.
python3 - "$out/corpus" <<'PY'
import struct, sys, os
seeds = {
    "default": (1234567.891, b'###,###,###,###,###,##0.00"\xf0."'),
    "sections": (-0.001, b'0.00;(0.00);"zero"'),
    "sci": (0.00012345, b'0.00E+00'),
    "quotes": (42.0, b"'x'#,##0.0#\"y"),
    "general": (1e20, b';x'),
}
for name, (value, fmt) in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(struct.pack("<d", value) + fmt)
PY

clang++ -std=c++20 -g -O1 -I"$root" \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "$root/tools/fuzz_floattostr.cpp" \
  "$root/udf/NumberFormat.cpp" "$root/udf/Rounding.cpp" "$root/udf/LocaleSeparators.cpp" \
  "$root/udf/brs_udf_2_0_2_51.cpp" \
  "$ib_util" -o "$out/fuzz_floattostr"

LC_ALL=${LC_ALL:-ru_RU.UTF-8} "$out/fuzz_floattostr" -max_total_time="$seconds" -max_len=4096 \
  -rss_limit_mb=1024 -print_final_stats=1 "$out/corpus"
