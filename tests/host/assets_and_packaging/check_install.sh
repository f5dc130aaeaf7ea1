#!/usr/bin/env bash
# Installs the build into a temporary prefix, as `cmake --install` does for a user, and checks
# what a desktop finds there with the validators distributions use.
#   check_install.sh <build-dir> <application-id>
set -euo pipefail
build=$1
app_id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/tavrin-kelmire" ] || fail "bin/tavrin-kelmire is missing or not executable"

desktop=$prefix/share/applications/$app_id.desktop
[ -f "$desktop" ] || fail "no desktop entry at share/applications/$app_id.desktop"
# hints are advice; errors and warnings fail
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
if grep -E ': (error|warning):' <<<"$report"; then fail "desktop-file-validate complained"; fi
for line in "Type=Application" "Name=Tavrin Kelmire" "Exec=tavrin-kelmire" "Icon=$app_id" \
            "Categories=Utility;Security;" "Terminal=false"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks the line $line"
done

metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metadata at share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo"
appstreamcli validate-tree --no-net "$prefix"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -qF '<launchable type="desktop-id">'"$app_id"'.desktop</launchable>' "$metainfo" ||
  fail "the AppStream record does not launch $app_id.desktop"
grep -qE '<release version="2\.1\.0"' "$metainfo" || fail "the AppStream record has no 2.1.0 release"

# the icon the desktop entry names, in every size a desktop looks for
for size in 16 24 32 48 64 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file -b "$png" | grep -qF "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "the ${size}x${size} icon is $(file -b "$png")"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$app_id.svg
grep -q '<svg' "$svg" || fail "no scalable icon"

gzip -dc "$prefix/share/man/man1/tavrin-kelmire.1.gz" | grep -q '^\.TH TAVRIN-KELMIRE 1' || fail "no manual page"
[ -x "$prefix/bin/tavrin-kelmire-archive" ] || fail "bin/tavrin-kelmire-archive is missing or not executable"
gzip -dc "$prefix/share/man/man1/tavrin-kelmire-archive.1.gz" | grep -q '^\.TH TAVRIN-KELMIRE-ARCHIVE 1' ||
  fail "no manual page for tavrin-kelmire-archive"
grep -q '^License: MIT' "$prefix/share/doc/tavrin-kelmire/copyright" || fail "no copyright file"
echo "install tree checked: $(find "$prefix" -type f | wc -l) files"
