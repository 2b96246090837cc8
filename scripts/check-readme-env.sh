#!/usr/bin/env bash
# Fails when the code reads a WUX_ environment variable that the README's
# reference table does not list: `check-readme-env.sh [ROOT]` (default: the
# checkout this script lives in). Needs no build.
#
# The code names every variable it reads by a whole string literal, passed to
# getenv or to one of the project's own helpers (files::env_on,
# online::env_switch, the modules' env_text and env, bootstrap's Environment,
# the network library's kServersEnv and the rest) or kept in a list the helper
# walks (the quest's test variables). So every literal that is exactly
# "WUX_NAME" in the code outside tests is a variable read. Log texts that begin
# with a name ("WUX_MENU: unknown button") are not whole literals and are left
# out.
set -uo pipefail
export LC_ALL=C
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
readme="$root/README.md"
[ -f "$readme" ] || { echo "readme check: no README.md in $root"; exit 1; }

read_names() {
  find "$root"/wux-*/src "$root"/wux-*/bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
    xargs -0 grep -hoE '"WUX_[A-Z0-9_]+"' | tr -d '"' | sort -u
}

# The names in the first column of the table under "### Environment variables",
# down to the next heading.
listed_names() {
  awk '/^### Environment variables/ {on = 1; next} on && /^#/ {exit} on && /^\|/ {
         split($0, cell, "|"); print cell[2] }' "$readme" | grep -oE 'WUX_[A-Z0-9_]+' | sort -u
}

read=$(read_names)
listed=$(listed_names)
count=$(printf '%s\n' "$read" | grep -c . || true)
# A search that finds (almost) nothing has gone wrong, not passed.
if [ "$count" -lt 20 ]; then
  echo "readme check: found only $count WUX_ names in the code under $root; the search is broken"
  exit 1
fi
missing=$(comm -23 <(printf '%s\n' "$read") <(printf '%s\n' "$listed"))
if [ -n "$missing" ]; then
  echo "readme check: the code reads these variables, which README.md's reference table (### Environment variables) does not list:"
  printf '  %s\n' $missing
  exit 1
fi
echo "readme check: all $count WUX_ variables the code reads are in README.md's reference table"
