#!/usr/bin/env bash
# Runs every fuzzer in a folder for a few seconds each, all at once, and fails
# when any of them finds a crash. Findings are kept under build/fuzz/findings.
set -uo pipefail
dir=$1
seconds=${2:-8}
[ -d "$dir" ] || { echo "fuzz: no fuzzers built"; exit 0; }
out=$(dirname "$dir")/findings
mkdir -p "$out"
pids=()
names=()
for f in "$dir"/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "$out/$name"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$out/$name/" \
    >"$out/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -o 'Done [0-9]* runs' "$out/${names[$i]}.log" | tail -1)"
  else
    echo "fuzz: ${names[$i]} FAILED; its log:"
    tail -n 40 "$out/${names[$i]}.log"
    failed=1
  fi
done
exit $failed
