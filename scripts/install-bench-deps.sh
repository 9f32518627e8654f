#!/usr/bin/env bash
# Installs the peers that `make bench` measures beside the program (Debian's whiptail and
# dialog) when they are missing. Never fails: a peer that cannot be installed (no root, no
# sudo without a password, no package source) only leaves its column of the table empty.
set -uo pipefail

peers=(whiptail dialog)

missing=()
for package in "${peers[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

echo "Installing the benchmark peers: ${missing[*]}"
if ((EUID == 0)); then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo -n)
else
  echo "Not root: the peers stay out of the table (apt-get install ${missing[*]} adds them)." >&2
  exit 0
fi
if ! { "${run[@]}" apt-get update -qq && "${run[@]}" apt-get install -y -qq "${missing[@]}"; } \
    >/dev/null; then
  echo "Could not install ${missing[*]}: their columns stay empty." >&2
fi
exit 0
