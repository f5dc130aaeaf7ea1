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
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libbrotli1 libc6; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/tavrin-kelmire
[ -x "$program" ] || fail "the package holds no usr/bin/tavrin-kelmire"
if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then fail "the program carries a library search path"; fi
if ldd "$program" | grep 'not found'; then fail "the program needs a library that is not installed"; fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if strings "$program" | grep -F -e "$build" -e "$source_dir/dist"; then
  fail "the program names the build tree"
fi
for path in usr/share/applications/com.tavrinkelmire.Vault.desktop \
            usr/share/metainfo/com.tavrinkelmire.Vault.metainfo.xml \
            usr/share/icons/hicolor/256x256/apps/com.tavrinkelmire.Vault.png \
            usr/share/doc/tavrin-kelmire/copyright usr/share/doc/tavrin-kelmire/changelog.gz; do
  [ -f "$work/root/$path" ] || fail "the package lacks /$path"
done
echo "package checked: $(basename "$deb"), Depends: $depends"
