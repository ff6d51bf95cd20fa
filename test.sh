#!/usr/bin/env bash
# Installs what is missing, builds, runs every test. Non-zero on any failure.
#
# The suite runs twice: in build/ (warnings are errors) and in build-asan/,
# the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer. The
# formatter's check runs first, so an unformatted file fails at once.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
./scripts/format.sh --check

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON
cmake --build build -j2
(cd build && ctest --output-on-failure -j2 --timeout 120)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON \
  -DZELVO_SANITIZE=address,undefined -DZELVO_BENCHMARKS=OFF
cmake --build build-asan -j2
# Leaks are not checked: the Firebird client and Qt keep process-lifetime caches.
# The fuzz targets carry their own sanitizers and the package is the same code,
# so neither runs a second time here.
(cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j2 --timeout 300 -E '^test_(fuzz|package)')
