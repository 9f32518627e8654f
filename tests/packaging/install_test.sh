#!/usr/bin/env bash
# The install and the Debian package, as a user gets them: the files in place under DESTDIR
# and PREFIX, the manifest removing them again, the manual page free of warnings, the package's
# Depends taken from the linked libraries, and its program answering --version.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}

make -C "$source" install BUILD="$build" PREFIX=/opt/qx DESTDIR="$scratch/dest" > "$scratch/install.log"
check "program installed in bin/" test -x "$scratch/dest/opt/qx/bin/quortaxe"
check "manual page installed in share/man/man1/" test -f "$scratch/dest/opt/qx/share/man/man1/quortaxe.1"
make -C "$source" uninstall BUILD="$build" > "$scratch/uninstall.log"
check "make uninstall removes what was installed" test -z "$(find "$scratch/dest" -type f)"

lint=$(groff -ww -z -man "$source/docs/quortaxe.1" 2>&1)
check "manual page renders without warnings" test -z "$lint"
[[ -z $lint ]] || echo "$lint"

help=$("$build/quortaxe" --help < /dev/null)
check "--help shows the usage" grep -q '^Usage: quortaxe' <<< "$help"
check "--help names the files written" grep -q 'planes.pck' <<< "$help"
check "--version shows the version" grep -qE '^quortaxe [0-9]+\.[0-9]+\.[0-9]+$' <<< "$("$build/quortaxe" --version)"

(cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1) || cat "$scratch/cpack.log"
deb=$(ls "$scratch"/package/quortaxe_*.deb 2>/dev/null | head -n 1)
check "a Debian package is built" test -n "$deb"
if [[ -n $deb ]]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  check "Depends names the curses library" grep -q 'libncursesw6' <<< "$depends"
  check "Depends names the C library" grep -q 'libc6' <<< "$depends"
  dpkg -x "$deb" "$scratch/root"
  check "the packaged program answers --version" \
    grep -q '^quortaxe ' <<< "$("$scratch/root/usr/bin/quortaxe" --version)"
  check "the package holds the manual page" test -f "$scratch/root/usr/share/man/man1/quortaxe.1"
fi

echo "$failures failed"
exit $(( failures > 0 ))
