#!/usr/bin/env bash
# Benchmarks: the page's weight; the page's crypto and vault store in the real engines, Chromium
# and WebKitGTK (a bare engine window driven by WebKitWebDriver), each against a benchmark page
# built from the page's own modules and served on 127.0.0.1; the program's window against that
# bare window (start, idle CPU, memory); the archive tool on 1 GiB of archive against openssl's
# commands; large vaults in the program (5,000 items, 500 MiB of files); a file of the import's
# size limit stored, opened and exported in the program; a 200 MiB sealed backup restored in the
# program; a large vault's sync folder carried to a second profile (sync). Prints one line per
# figure. Runs its own Xvfb when there is no display.
# Usage: scripts/bench.sh   (BENCH_ENGINES=chromium, webkit, window, archive, load, size, restore or
# sync for one part)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
engines=${BENCH_ENGINES:-chromium,webkit,window,archive,load,size,restore,sync}

if [ "$engines" = archive ]; then
  # needs neither the benchmark page nor a display
  exec node bench/archiveBench.mjs "$BUILD_DIR/tavrin-kelmire-archive"
fi

page_dir="$BUILD_DIR/bench-page"
npx --no-install vite build --config bench/vite.config.ts --outDir "$(realpath -m "$page_dir")" >/dev/null

# the reference window and the probe that measures windows from outside, from their own sources;
# the reference takes the program's engine choices from the program's own sources
tools_dir="$BUILD_DIR/bench-window"
mkdir -p "$tools_dir"
engine_flags=$(pkg-config --cflags webkit2gtk-4.1 epoxy)
cc -O2 -Wall -Isrc -c -o "$tools_dir/bare_window.o" bench/window/bare_window.c $engine_flags
for unit in src/lib/host/rendering_path.cpp src/lib/host/gtk/rendering_path_gtk.cpp; do
  c++ -std=c++20 -O2 -Wall -Isrc -c -o "$tools_dir/$(basename "$unit" .cpp).o" "$unit" $engine_flags
done
c++ -o "$tools_dir/bare-window" "$tools_dir"/bare_window.o "$tools_dir"/rendering_path.o \
  "$tools_dir"/rendering_path_gtk.o $(pkg-config --libs webkit2gtk-4.1 epoxy)
cc -O2 -Wall -o "$tools_dir/window-probe" bench/window/window_probe.c $(pkg-config --cflags --libs x11)
export BENCH_BARE_WINDOW="$(realpath "$tools_dir/bare-window")"

xvfb_pid=
work=$(mktemp -d)
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd picks a free display and reports its number once the server accepts clients
  # -noreset: between two measured starts nobody may be connected, and this Xvfb does not come
  # back from the reset that follows the last client's leaving
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "bench: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
fi

echo "bench: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%Y-%m-%dT%H:%MZ)"
status=0
page_engines=$(echo "$engines" | tr ',' '\n' | { grep -Ev '^(window|archive|load|size|restore|sync)$' || true; } | paste -sd, -)
if [ -n "$page_engines" ]; then
  BENCH_ENGINES=$page_engines node bench/runBench.mjs "$page_dir" || status=$?
fi
if echo ",$engines," | grep -q ',window,'; then
  node bench/runWindowBench.mjs "$BUILD_DIR/tavrin-kelmire" "$BENCH_BARE_WINDOW" \
    "$tools_dir/window-probe" || status=$?
fi
if echo ",$engines," | grep -q ',archive,'; then
  node bench/archiveBench.mjs "$BUILD_DIR/tavrin-kelmire-archive" || status=$?
fi
if echo ",$engines," | grep -q ',load,'; then
  node bench/runLoadBench.mjs || status=$?
fi
if echo ",$engines," | grep -q ',size,'; then
  TAVRIN_PROGRAM="$BUILD_DIR/tavrin-kelmire" node bench/runSizeBench.mjs || status=$?
fi
if echo ",$engines," | grep -q ',restore,'; then
  TAVRIN_PROGRAM="$BUILD_DIR/tavrin-kelmire" node bench/runRestoreBench.mjs || status=$?
fi
if echo ",$engines," | grep -q ',sync,'; then
  TAVRIN_PROGRAM="$BUILD_DIR/tavrin-kelmire" node bench/runSyncBench.mjs || status=$?
fi
exit $status
