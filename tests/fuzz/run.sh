#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in a
# tree of their own, or runs one of them for a bounded time.
#   run.sh build SOURCE TREE
#   run.sh run SOURCE TREE TARGET SECONDS
# A run replays every seed of corpus/TARGET first (the inputs of earlier
# findings are kept there), then mutates; a crash leaves its input in
# TREE/findings/ and fails the run.
set -euo pipefail
cmd=$1 src=$2 tree=$3

if [ "$cmd" = build ]; then
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr,function -fno-sanitize-recover=undefined"
    cmake -S "$src" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DZELVO_FUZZ=ON -DZELVO_TEST_DIRS=fuzz >"$tree.configure.log" 2>&1 ||
        { tail -30 "$tree.configure.log"; exit 1; }
    targets=$(sed -n 's/^set(ZELVO_FUZZ_TARGETS \(.*\))$/\1/p' "$src/tests/fuzz/CMakeLists.txt")
    exec cmake --build "$tree" -j2 --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
fi

[ "$cmd" = run ] || { echo "usage: run.sh build|run ..." >&2; exit 2; }
target=$4 seconds=$5
seeds="$src/tests/fuzz/corpus/$target"
work="$tree/corpus/$target"
findings="$tree/findings"
mkdir -p "$work" "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
cd "$tree"
"$tree/fuzz_$target" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
    -timeout=20 -print_final_stats=1 -artifact_prefix="$findings/$target-" "$work" "$seeds"
