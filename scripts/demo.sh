#!/usr/bin/env bash
# `make demo`: copies the sample plane files of demo/ into PLANES/ in a fresh temporary
# directory, starts the program there, and shows afterwards what became of the files. The
# directory is left for a look (and a second run); the last line says how to remove it.
# Usage: demo.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
samples="$(cd "$(dirname "${BASH_SOURCE[0]}")/../demo" && pwd)"
place=$(mktemp -d "${TMPDIR:-/tmp}/quortaxe-demo.XXXXXX")
mkdir "$place/PLANES"
cp -p "$samples"/* "$place/PLANES/"

cat <<TEXT
quortaxe demo in $place
  At the prompt type PLANES and press Enter.
  In the list: Down, +, Down, Down, + marks BALLOON and GLIDER; ESC renames them to .fly.
TEXT
# The program's screen covers these lines: a person at the terminal reads them first.
if [[ -t 0 ]]; then
  read -r -p "Press Enter to start. " _
fi
cd "$place"
status=0
"$program" || status=$?
echo
echo "PLANES now holds:" $(ls PLANES)
echo "The listing the program read is $place/planes.pck. Remove the demo: rm -r $place"
exit $status
