#!/usr/bin/env bash
# `make install`: the directories that installing the files named on standard input would
# create, so that `make uninstall` can remove them again once they are empty. The files are
# named one a line as CMake's install manifest names them (PREFIX in front, DESTDIR not).
# Each directory is printed with DESTDIR in front and "/" at its end, the deepest first for
# each file; only those missing now, and only PREFIX and the directories below it: a
# directory above PREFIX is never named, even when the install creates it.
# Usage: new-install-directories.sh PREFIX DESTDIR < MANIFEST
set -euo pipefail
prefix=$(realpath -ms -- "${1:?usage: new-install-directories.sh PREFIX DESTDIR < MANIFEST}")
destdir=${2-}

# True when the directory $1 is PREFIX or lies below it.
within_prefix() {
  [[ $prefix == / || $1 == "$prefix" || $1 == "$prefix"/* ]]
}

# CMake's manifest has no new line after its last name.
while IFS= read -r file || [[ -n $file ]]; do
  [[ -n $file ]] || continue
  directory=$(dirname -- "$(realpath -ms -- "$file")")
  while within_prefix "$directory"; do
    # A directory that exists has its parents too.
    [[ -d $destdir$directory ]] && break
    echo "${destdir}${directory%/}/"
    [[ $directory == "$prefix" ]] && break
    directory=$(dirname -- "$directory")
  done
done
