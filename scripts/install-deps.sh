#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing; with the
# argument "fuzz", also those of the fuzzing build (clang and its libFuzzer runtime); with
# "package", also lintian, which checks the Debian package.
# As root it runs apt-get itself, otherwise through sudo; without either it prints the
# one apt-get line to run and stops.
set -euo pipefail

# e2fsprogs and mount: the tests make and mount a small file system of whole-second stamps.
# strace: the fault sweep (make test-faults) fails the program's system calls through it.
# ncurses-bin: tic and infocmp, with which the tests make terminal descriptions of their own.
# ncurses-term: the whole terminfo database, every description of which the tests read.
packages=(g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev groff-base dpkg-dev valgrind locales e2fsprogs mount
          strace ncurses-bin ncurses-term)
case ${1:-} in
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  package) packages+=(lintian) ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

line="apt-get install -y ${missing[*]}"
echo "Installing missing packages: ${missing[*]}"
if ((EUID == 0)); then
  apt-get update -qq && $line
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq && sudo $line
else
  echo "Please run as root: $line" >&2
  exit 1
fi
