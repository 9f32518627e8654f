#!/usr/bin/env bash
# Makes docs/screen.svg, the README's picture of the selection screen, from a real run of
# build/quortaxe read through the terminal emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
make all
cmake --build build --target screen_picture
./build/tests/screen_picture build/quortaxe docs/screen.svg
echo "wrote docs/screen.svg"
