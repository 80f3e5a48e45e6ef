#!/usr/bin/env bash
# Installs the other Git clients the launch benchmark times beside Lumvane (tig, gitk) and the
# X tool that finds gitk's window, with apt-get, when they are missing. Without root they are
# left out and the benchmark skips their rows.
set -uo pipefail

packages=(tig gitk x11-utils)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Not installed (needs root): ${missing[*]}; the benchmark skips their rows." >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; } ||
  echo "Could not install ${missing[*]}; the benchmark skips their rows." >&2
exit 0
