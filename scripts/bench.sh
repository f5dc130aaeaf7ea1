#!/usr/bin/env bash
# Benchmarks of the page's crypto and vault store in the real engines: Chromium and WebKitGTK
# (Debian's MiniBrowser driven by WebKitWebDriver), each against a benchmark page built from the
# page's own modules and served on 127.0.0.1. Prints one line per figure. Runs its own Xvfb when
# there is no display. Usage: scripts/bench.sh   (BENCH_ENGINES=chromium or webkit for one engine)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

page_dir="$BUILD_DIR/bench-page"
npx --no-install vite build --config bench/vite.config.ts --outDir "$(realpath -m "$page_dir")" >/dev/null

xvfb_pid=
work=$(mktemp -d)
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd picks a free display and reports its number once the server accepts clients
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "bench: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
fi

echo "bench: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg); $(date -u +%Y-%m-%dT%H:%MZ)"
node bench/runBench.mjs "$page_dir"
