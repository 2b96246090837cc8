#!/usr/bin/env bash
# Checks the test and benchmark sources of a release configuration with
# clang, warnings as errors: each source goes through clang's front end
# (-fsyntax-only), which makes nearly all of its warnings, without building
# the library a second time. The fuzz build, the only other clang build,
# leaves the tests out.
# Usage: scripts/clang-test-check.sh [build folder] [jobs]
set -euo pipefail
dir=${1:-build/release-tests-clang}
jobs=${2:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >/dev/null
# compile_commands.json has one "command" line per source; those of the
# tests and benchmarks are turned into front-end runs.
commands=$(grep -E '^ *"command": ".* -c [^ ]*/(tests|bench)/[^ ]*",?$' "$dir/compile_commands.json" |
  sed -E 's/^ *"command": "(.*)",?$/\1/; s/\\"/"/g; s/\\\\/\\/g; s# -o [^ ]+ # -fsyntax-only #')
count=$(printf '%s\n' "$commands" | grep -c .)
echo "clang checks $count test and benchmark sources"
cd "$dir"
printf '%s\n' "$commands" | xargs -d '\n' -P "$jobs" -n 1 sh -c
