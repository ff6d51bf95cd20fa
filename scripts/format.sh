#!/usr/bin/env bash
# Applies the project's style to every tracked C++ file, or with --check lists
# the files the formatter would change and fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format)
if [ "${1:-}" = "--check" ]; then
  bad=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 -n 50 "$fmt" --dry-run 2>&1 | grep -o '^[^:]*\.\(cpp\|h\):' | sort -u || true)
  if [ -n "$bad" ]; then
    echo "these files are not formatted (run: cmake --build build --target format):"
    echo "$bad" | tr -d ':'
    exit 1
  fi
  echo "format: every file follows .clang-format"
else
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -n 50 "$fmt" -i
fi
