#!/usr/bin/env bash
# Installs what is missing, builds, runs every test. Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
cd build
ctest --output-on-failure -j2 --timeout 300
