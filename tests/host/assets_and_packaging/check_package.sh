#!/usr/bin/env bash
# Builds the Debian package into a temporary folder, lets lintian judge it (errors fail,
# warnings are shown), reads its control data and unpacks it to check that the program in it
# stands on its own: no search path into the build tree, every library found on the system.
#   check_package.sh <build-dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
[ "$(basename "$deb")" = "tavrin-kelmire_2.1.0_amd64.deb" ] || fail "unexpected package name $(basename "$deb")"

lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian.log" || true
if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors"; fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrin-kelmire ] || fail "Package is $(field Package)"
[ "$(field Version)" = 2.1.0 ] || fail "Version is $(field Version)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] && [ -n "$(field Priority)" ] || fail "no Section or Priority"
depends=$(field Depends)
# emoji in names and notes need a colour emoji face, which none of the bundled faces has
grep -qw fonts-noto-color-emoji <<<"$(field Recommends)" ||
  fail "Recommends lacks fonts-noto-color-emoji: $(field Recommends)"
# the package names in Depends, one a line, without versions or alternatives' bars
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | { grep -v '^$' || true; })

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/tavrin-kelmire
[ -x "$program" ] || fail "the package holds no usr/bin/tavrin-kelmire"
if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then fail "the program carries a library search path"; fi
if ldd "$program" | grep 'not found'; then fail "the program needs a library that is not installed"; fi

# The package that ships a library file; with merged /usr it may be registered under either path.
owner() {
  local path=$1
  for candidate in "$path" "/usr${path#/usr}" "${path#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1 && return 0
  done
  return 1
}
# Every library a program links directly must come from a package that Depends names.
check_linked_libraries() {
  local binary=$1 soname path pkg
  while read -r soname; do
    path=$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 }')
    [ -n "$path" ] || fail "ldd does not resolve $soname for $(basename "$binary")"
    pkg=$(owner "$(realpath "$path")") || pkg=$(owner "$path") || fail "no installed package ships $path"
    grep -qxF "$pkg" <<<"$depends_names" ||
      fail "$(basename "$binary") links $soname from $pkg, but Depends lacks it: $depends"
  done < <(readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
}
check_linked_libraries "$program"

# the archive tool ships in the same package and stands on its own the same way
archive_tool=$work/root/usr/bin/tavrin-kelmire-archive
[ -x "$archive_tool" ] || fail "the package holds no usr/bin/tavrin-kelmire-archive"
if ldd "$archive_tool" | grep 'not found'; then fail "the archive tool needs a library that is not installed"; fi
check_linked_libraries "$archive_tool"
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
if strings "$program" | grep -F -e "$build" -e "$source_dir/dist"; then
  fail "the program names the build tree"
fi
for path in usr/share/applications/com.tavrinkelmire.Vault.desktop \
            usr/share/metainfo/com.tavrinkelmire.Vault.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/com.tavrinkelmire.Vault.png \
            usr/share/doc/tavrin-kelmire/copyright usr/share/doc/tavrin-kelmire/changelog.gz \
            usr/share/man/man1/tavrin-kelmire-archive.1.gz; do
  [ -f "$work/root/$path" ] || fail "the package lacks /$path"
done
echo "package checked: $(basename "$deb"), Depends: $depends"
