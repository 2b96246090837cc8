#!/usr/bin/env bash
# Runs scripts/setup.sh against stand-ins for id, sudo, dpkg-query and apt-get
# on PATH, so that every kind of user can be tried on any machine: root, a user
# with password-less sudo, one whose sudo asks for a password, one with no sudo.
set -uo pipefail
setup="$(cd "$(dirname "$0")" && pwd)/setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# A bin folder holding only the tools setup.sh needs (and `true`, which sudo
# runs) and the stand-ins. The stand-ins log every call to $work/log;
# FAKE_UID, FAKE_MISSING and FAKE_SUDO (nopasswd, password or none) say who the
# user is and what is installed.
bin="$work/bin"
mkdir -p "$bin"
for tool in grep awk dirname true; do ln -s "$(type -P "$tool")" "$bin/$tool"; done
cat > "$bin/id" <<'SH'
#!/bin/sh
[ "$1" = "-u" ] && echo "$FAKE_UID"
SH
cat > "$bin/dpkg-query" <<'SH'
#!/bin/sh
for a; do pkg=$a; done
for m in $FAKE_MISSING; do [ "$m" = "$pkg" ] && exit 1; done
printf 'install ok installed'
SH
cat > "$bin/apt-get" <<'SH'
#!/bin/sh
echo "apt-get $*" >> "$LOG"
SH
cat > "$bin/sudo" <<'SH'
#!/bin/sh
echo "sudo $*" >> "$LOG"
[ "$1" = "-n" ] && shift
if [ "$FAKE_SUDO" != nopasswd ]; then echo "sudo: a password is required" >&2; exit 1; fi
exec "$@"
SH
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get "$bin"/sudo

# check NAME UID SUDO MISSING EXPECTED_STATUS EXPECTED_LOG [TEXT...]: runs setup
# and compares its exit status, the calls made and that each TEXT line was printed.
check() {
  local name=$1 uid=$2 sudo=$3 missing=$4 status=$5 log=$6
  shift 6
  rm -f "$work/log"
  touch "$work/log"
  local path="$bin"
  if [ "$sudo" = none ]; then
    path="$work/nosudo"
    rm -rf "$path"
    cp -a "$bin" "$path"
    rm "$path/sudo"
  fi
  local out got
  out=$(env -i PATH="$path" LOG="$work/log" FAKE_UID="$uid" FAKE_SUDO="$sudo" FAKE_MISSING="$missing" \
        "$BASH" "$setup" 2>&1)
  got=$?
  local why=""
  [ "$got" = "$status" ] || why+=" exit status $got, expected $status;"
  [ "$(cat "$work/log")" = "$log" ] || why+=" calls were: [$(cat "$work/log")], expected [$log];"
  for text in "$@"; do
    grep -qxF -- "$text" <<< "$out" || why+=" no line [$text];"
  done
  if [ -z "$why" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name:$why"
    echo "  output: $out"
  fi
}

install_calls=$'apt-get update -qq\napt-get install -y -qq --no-install-recommends cmake xauth'
sudo_install_calls=$'sudo -n true\nsudo apt-get update -qq\napt-get update -qq\nsudo apt-get install -y -qq --no-install-recommends cmake xauth\napt-get install -y -qq --no-install-recommends cmake xauth'

check "nothing missing, no sudo" 1000 none "" 0 ""
check "root installs directly" 0 none "cmake xauth" 0 "$install_calls" "setup: installing cmake xauth"
check "password-less sudo installs" 1000 nopasswd "cmake xauth" 0 "$sudo_install_calls" \
  "setup: installing cmake xauth"
check "sudo with a password: says how, changes nothing" 1000 password "cmake xauth" 1 "sudo -n true" \
  "setup: these Debian packages are missing: cmake xauth" \
  "setup: installing them needs root, and sudo cannot run here without asking for a password. Install them with:" \
  "  sudo apt-get install --no-install-recommends cmake xauth" \
  "setup: nothing was changed; run the command again once they are installed."
check "no sudo: says how, changes nothing" 1000 none "cmake xauth" 1 "" \
  "setup: these Debian packages are missing: cmake xauth" \
  "setup: installing them needs root, and there is no sudo. As root, install them with:" \
  "  apt-get install --no-install-recommends cmake xauth"

echo "setup_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
