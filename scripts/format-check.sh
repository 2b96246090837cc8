#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it
# with the tree's .clang-format, and names the files. `clang-format -i FILE`
# mends one.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format check: clang-format is not installed (make setup installs it)"
  exit 1
fi
drift=$(git ls-files -z '*.cpp' '*.hpp' '*.h' '*.c' | xargs -0 -P "$(nproc)" -n 50 clang-format --dry-run 2>&1 |
  grep -o '^[^:]*\.\(cpp\|hpp\|h\|c\):' | tr -d ':' | sort -u)
if [ -n "$drift" ]; then
  echo "format check: these files differ from .clang-format (clang-format -i mends them):"
  printf '  %s\n' $drift
  exit 1
fi
echo "format check: $(git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | wc -l) files follow .clang-format"
