#!/usr/bin/env bash
# Runs one stage of `make test` and records how long it took, so that a run's
# log shows where its time goes: `stage.sh NAME COMMAND...`. The times gather
# in build/stage-times.txt, which `stage.sh --summary` prints (and clears).
set -uo pipefail
times=build/stage-times.txt
if [ "${1:-}" = "--summary" ]; then
  [ -f "$times" ] || exit 0
  echo "== stage times"
  cat "$times"
  awk '{s += $(NF-1)} END {printf "  %-24s %6d s\n", "all stages", s}' "$times"
  rm -f "$times"
  exit 0
fi
name=$1
shift
mkdir -p build
start=$(date +%s)
"$@"
rc=$?
took=$(( $(date +%s) - start ))
printf '  %-24s %6d s\n' "$name" "$took" >>"$times"
echo "== stage $name: $took s (status $rc)"
exit $rc
