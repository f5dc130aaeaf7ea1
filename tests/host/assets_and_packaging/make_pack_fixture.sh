#!/usr/bin/env bash
# Writes a folder of awkward files for the packer: names with quotes, backslashes, spaces and
# non-ASCII letters, an empty file, all 256 byte values, nested folders.
#   make_pack_fixture.sh <folder>
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir/assets" "$dir/café" "$dir/deep/er/still"
printf '<!doctype html><title>fixture</title>' >"$dir/index.html"
printf 'a quoted name' >"$dir/assets/say \"hi\".txt"
printf 'a backslash' >"$dir/assets/back\\slash.txt"
printf 'body { color: #efc07b; }' >"$dir/café/naïve-1.css"
: >"$dir/assets/empty.txt"
for i in $(seq 0 255); do printf "\\x$(printf %02x "$i")"; done >"$dir/deep/er/still/bytes.bin"
head -c 200000 /dev/zero | tr '\0' 'k' >"$dir/assets/large.js"
