#!/usr/bin/env bash
# Fuzzes the archive tool's parsing (tests/archive/fuzz) for a given time, one process, starting
# from the archive corpus and from what earlier runs found. Exits non-zero on any finding: a
# crash, a sanitizer report or a broken promise; the input that caused it is kept in
# $FUZZ_DIR/findings. Usage: fuzz.sh [SECONDS]   (or FUZZ_SECONDS; default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-600}}
dir=${FUZZ_DIR:-${BUILD_DIR:-build}/fuzz}

cmake -S tests/archive/fuzz -B "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
mkdir -p "$dir/corpus" "$dir/findings"
export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

before=$(find "$dir/findings" -type f | wc -l)
echo "fuzz: $seconds s from $(find tests/archive/corpus -name '*.tkvault' | wc -l) corpus files" \
  "and $(find "$dir/corpus" -type f | wc -l) found earlier"
status=0
"$dir/archive-fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
  -dict=tests/archive/fuzz/archive.dict -artifact_prefix="$dir/findings/" -print_final_stats=1 \
  "$dir/corpus" tests/archive/corpus 2>"$dir/last-run.log" || status=$?
grep -E '^(stat::|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|broken promise)' "$dir/last-run.log" || true
after=$(find "$dir/findings" -type f | wc -l)
if ((status != 0 || after > before)); then
  echo "fuzz: FINDINGS (exit $status); the log is $dir/last-run.log, the inputs in $dir/findings" >&2
  tail -40 "$dir/last-run.log" >&2
  exit 1
fi
echo "fuzz: no findings"
