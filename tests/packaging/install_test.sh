#!/usr/bin/env bash
# The install and the Debian package, as a user gets them: the files in place under DESTDIR
# and PREFIX, every install of this build removed again by `make uninstall`, the user's own
# install records left alone, the manual page free of warnings, the program hardened, the
# package complete and, where lintian is installed, free of its errors and warnings.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR FORTIFIED(0|1)
set -euo pipefail
build=$1
source=$2
fortified=$3
scratch=$(mktemp -d)
failures=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}

# The user's records of their own installs: this build's record for `make uninstall`, which
# this test must never touch, and CMake's manifest of the last install, which a package build
# rewrites and which is put back as it was.
record="$build/installed-files.txt"
record_before=$(cat "$record" 2>/dev/null || echo "<none>")
manifest="$build/install_manifest.txt"
[[ -e $manifest ]] && cp -p "$manifest" "$scratch/manifest.saved"
put_back() {
  if [[ -e $scratch/manifest.saved ]]; then cp -p "$scratch/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap put_back EXIT

# --- make install, twice, and make uninstall --------------------------------------------
own_record="$scratch/installed-files.txt"
# /opt/qx is new; under /usr/local a directory of the user's is there before the install.
mkdir -p "$scratch/dest/usr/local/share/man"
for prefix in /opt/qx /usr/local; do
  make -C "$source" install BUILD="$build" PREFIX=$prefix DESTDIR="$scratch/dest" \
    INSTALL_RECORD="$own_record" > "$scratch/install.log" 2>&1 || cat "$scratch/install.log"
done
root="$scratch/dest/opt/qx"
check "program installed in bin/" test -x "$root/bin/quortaxe"
page="$root/share/man/man1/quortaxe.1.gz"
check "manual page installed gzipped in share/man/man1/" gzip -t "$page"
check "the installed manual page is docs/quortaxe.1" cmp -s <(gzip -dc "$page") "$source/docs/quortaxe.1"
check "make install leaves out the package's own documents" \
  test -z "$(find "$scratch/dest" -path '*/share/doc/*' -o -path '*/lintian/*')"
check "the record holds both installs" \
  test "$(grep -c '/bin/quortaxe$' "$own_record" 2>/dev/null)" = 2
make -C "$source" uninstall BUILD="$build" INSTALL_RECORD="$own_record" > "$scratch/uninstall.log"
check "make uninstall removes every install" test -z "$(find "$scratch/dest" -type f)"
check "make uninstall removes its record" test ! -e "$own_record"
check "make uninstall leaves nothing of a new PREFIX" test ! -e "$root"
check "make uninstall removes the directories the install made" \
  test ! -e "$scratch/dest/usr/local/bin" -a ! -e "$scratch/dest/usr/local/share/man/man1"
check "make uninstall keeps the directories that were there before" \
  test -d "$scratch/dest/usr/local/share/man"
check "make uninstall removes nothing above PREFIX" test -d "$scratch/dest/opt"

# A directory the install made that now holds a file of the user's stays, with the file.
make -C "$source" install BUILD="$build" PREFIX=/srv/qx DESTDIR="$scratch/dest" \
  INSTALL_RECORD="$own_record" > "$scratch/install.log" 2>&1 || cat "$scratch/install.log"
touch "$scratch/dest/srv/qx/bin/own-tool"
make -C "$source" uninstall BUILD="$build" INSTALL_RECORD="$own_record" > "$scratch/uninstall.log"
check "make uninstall keeps a directory that holds the user's file, and the file" \
  test -e "$scratch/dest/srv/qx/bin/own-tool" -a ! -e "$scratch/dest/srv/qx/bin/quortaxe"
check "make uninstall removes the empty directories beside it" test ! -e "$scratch/dest/srv/qx/share"
check "the user's install record is untouched" \
  test "$(cat "$record" 2>/dev/null || echo "<none>")" = "$record_before"

# --- the manual page and the options --------------------------------------------------------
lint=$(groff -ww -z -man "$source/docs/quortaxe.1" 2>&1)
check "manual page renders without warnings" test -z "$lint"
[[ -z $lint ]] || echo "$lint"
check "the manual page has a LEAVING section" grep -q '^\.SH LEAVING' "$source/docs/quortaxe.1"
help=$("$build/quortaxe" --help < /dev/null)
check "--help shows the usage" grep -q '^Usage: quortaxe' <<< "$help"
check "--help says how to leave" grep -q '^Leaving:' <<< "$help"
check "--version shows the version" grep -qE '^quortaxe [0-9]+\.[0-9]+\.[0-9]+$' <<< "$("$build/quortaxe" --version)"

# --- the program's hardening, in this build whatever its kind ---------------------------------
dynamic=$(readelf -d "$build/quortaxe")
check "position-independent executable" grep -qE 'FLAGS_1.*PIE' <<< "$dynamic"
check "symbols bound at start (-z now)" grep -qE 'FLAGS.*BIND_NOW' <<< "$dynamic"
check "relocations read-only after start (-z relro)" grep -q 'GNU_RELRO' <<< "$(readelf -lW "$build/quortaxe")"
check "stack protector" grep -q '__stack_chk_fail' <<< "$(nm -D "$build/quortaxe")"
if ((fortified)); then
  # The program's own calls give the compiler nothing to check at run time, so a small probe
  # built with this build's flags shows that _FORTIFY_SOURCE is in force.
  flags=$(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/quortaxe.dir/flags.make")
  printf '#include <unistd.h>\nint main(int n, char**) { char b[8]; return (int)read(0, b, n); }\n' \
    > "$scratch/probe.cpp"
  # shellcheck disable=SC2086
  c++ $flags -c "$scratch/probe.cpp" -o "$scratch/probe.o"
  check "fortified calls (-D_FORTIFY_SOURCE)" grep -q '__read_chk' <<< "$(nm "$scratch/probe.o")"
fi

# --- the Debian package -----------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1) || cat "$scratch/cpack.log"
deb=$(ls "$scratch"/package/quortaxe_*.deb 2>/dev/null | head -n 1)
check "a Debian package is built" test -n "$deb"
if [[ -n $deb ]]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  check "Depends names the terminal description library" grep -q 'libtinfo6' <<< "$depends"
  check "Depends names the C library" grep -q 'libc6' <<< "$depends"
  dpkg -x "$deb" "$scratch/root"
  check "the packaged program answers --version" \
    grep -q '^quortaxe ' <<< "$("$scratch/root/usr/bin/quortaxe" --version)"
  check "the packaged program is stripped of its notes" \
    test -z "$(readelf -SW "$scratch/root/usr/bin/quortaxe" | grep -E '\.comment|\.debug_')"
  check "the package holds the gzipped manual page" gzip -t "$scratch/root/usr/share/man/man1/quortaxe.1.gz"
  docs="$scratch/root/usr/share/doc/quortaxe"
  check "the package holds the copyright file" grep -q '^Format: ' "$docs/copyright"
  gzip -dc "$docs/changelog.Debian.gz" > "$scratch/changelog" 2>/dev/null || true
  check "the changelog's newest entry is the package's version" \
    test "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>/dev/null)" = "$(dpkg-deb -f "$deb" Version)"
  if command -v lintian > /dev/null; then
    # Root is warned against, which is no finding about the package.
    lintian_status=0
    lintian --display-info --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 || lintian_status=$?
    check "lintian finds no error and no warning" \
      test "$lintian_status" -eq 0 -a -z "$(grep -E '^[EW]: ' "$scratch/lintian.log")"
    grep -v 'running with root privileges' "$scratch/lintian.log" || true
  else
    echo "skipped: lintian is not installed (make deb installs it)"
  fi
fi

echo "$failures failed"
exit $(( failures > 0 ))
