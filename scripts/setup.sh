#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and quiet:
# apt-get runs (and updates its lists) only when something is missing. It never
# asks for a password: a user who can install only with one (or not at all) is
# told what is missing and how to install it, and nothing is changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt" | awk '{print $1}')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
  else
    {
      echo "setup: these Debian packages are missing: ${missing[*]}"
      if command -v sudo >/dev/null 2>&1; then
        echo "setup: installing them needs root, and sudo cannot run here without asking for a password. Install them with:"
        echo "  sudo apt-get install --no-install-recommends ${missing[*]}"
      else
        echo "setup: installing them needs root, and there is no sudo. As root, install them with:"
        echo "  apt-get install --no-install-recommends ${missing[*]}"
      fi
      echo "setup: nothing was changed; run the command again once they are installed."
    } >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
