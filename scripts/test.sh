#!/usr/bin/env bash
# Runs the test suites: formatting, lint and page unit tests, C++ tests (CTest), the page's engine
# tests and end-to-end tests in real Chromium, and the real program (WebKitGTK) under its own Xvfb.
# Usage: test.sh [all|page|host|e2e]
#
# Suites that do not wait for each other run side by side, in lanes: `all` builds while the page's
# checks run (they need only npm ci), then runs the program suite beside CTest and Chromium. Each
# suite writes its output to artifacts/test-logs/<suite>.log, printed whole when it ends, with the
# time it took; the exit status is 1 when any suite failed or could not run.
set -uo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case $what in
  all | page | host | e2e) ;;
  *)
    echo "usage: $0 [all|page|host|e2e]" >&2
    exit 2
    ;;
esac
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}
# The program suite's files run this many at a time, each on an Xvfb of its own.
WEBKIT_CONCURRENCY=${WEBKIT_CONCURRENCY:-2}

# Files of the program suite that hold the program to bounds of time while it works: how soon an
# alert comes and how long the page's thread may be held (hostileImports), how many steps the
# padlock's pulse takes in 1.2 s (motion), how soon a screen lock or a suspend locks the vault and
# that the idle lock comes at its minute (autoLock). On a busy machine they would fail without
# any fault, so they run alone, once every other suite has ended.
webkit_alone_files=(e2e/webkit/hostileImports.test.mjs e2e/webkit/motion.test.mjs
  e2e/webkit/autoLock.test.mjs)
mapfile -t webkit_all < <(find e2e/webkit -maxdepth 1 -name '*.test.mjs' | sort)
webkit_shared_files=()
for file in "${webkit_all[@]}"; do
  [[ " ${webkit_alone_files[*]} " == *" $file "* ]] || webkit_shared_files+=("$file")
done

logs=artifacts/test-logs
rm -rf "$logs"
mkdir -p "$logs"
: >"$logs/failed"
: >"$logs/times"
started=$SECONDS

# Another checkout's run may hold the Chromium suite's default port: take a free one.
if [[ -z ${TAVRIN_E2E_PORT:-} ]]; then
  TAVRIN_E2E_PORT=$(node -e "const s = require('net').createServer().listen(0, '127.0.0.1', () => {
    console.log(s.address().port); s.close(); });")
  export TAVRIN_E2E_PORT
fi

# One suite: its output goes to its log, which is printed in one piece (lanes take turns) when
# the suite ends. Gives the suite's exit status.
suite() {
  local name=$1
  shift
  local log
  log="$logs/$(tr 'A-Z' 'a-z' <<<"$name" | sed -E 's/[^a-z0-9]+/-/g; s/^-|-$//g').log"
  local start=$SECONDS status=0
  echo "--> $name"
  "$@" >"$log" 2>&1 </dev/null || status=$?
  local elapsed=$((SECONDS - start)) verdict=passed
  if ((status)); then
    verdict=FAILED
    echo "$name" >>"$logs/failed"
  fi
  echo "$name|$elapsed|$verdict" >>"$logs/times"
  {
    flock 9
    echo "==> $name"
    cat "$log"
    echo "<== $name: $verdict ($elapsed s)"
  } 9>"$logs/.print"
  return $status
}

# A suite that cannot run because what it needs failed counts as failed.
not_run() {
  echo "<== $1: FAILED (not run: $2)"
  echo "$1" >>"$logs/failed"
  echo "$1|0|not run" >>"$logs/times"
}

build() {
  cmake --build "$BUILD_DIR" -j "$JOBS"
}

# The lane that builds writes the build's status here; the lanes that need the build wait for it.
build_status=$logs/build.status
built() {
  while [[ ! -s $build_status ]]; do sleep 1; done
  [[ $(cat "$build_status") == 0 ]]
}

page_static_checks() {
  suite "formatting" ./scripts/format.sh check
  suite "lint" npx --no-install eslint --max-warnings 0 .
  suite "page type check" npx --no-install tsc --noEmit -p tsconfig.json
}

page_unit_tests() {
  suite "page unit tests" npx --no-install vitest run
}

engine_tests() {
  suite "engine tests, Chromium" npx --no-install vitest run -c vitest.engine.config.ts
}

host_tests() {
  suite "C++ tests (ctest)" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"
}

chromium_e2e() {
  suite "end-to-end, Chromium" npx --no-install playwright test -c e2e/chromium/playwright.config.ts
}

webkit_shared() {
  suite "end-to-end, WebKitGTK program" \
    node --test --test-concurrency="$WEBKIT_CONCURRENCY" "${webkit_shared_files[@]}"
}

webkit_alone() {
  suite "end-to-end, WebKitGTK program, timed files alone" \
    node --test --test-concurrency=1 "${webkit_alone_files[@]}"
}

# A lane runs in the background, in a process group of its own (job control on while it starts),
# so that an interrupt can reach every lane and whatever it started.
lanes=()
lane() {
  set -m
  "$@" &
  lanes+=($!)
  set +m
}
stop_lanes() {
  trap - INT TERM
  for lane in "${lanes[@]}"; do kill -TERM -- "-$lane" 2>/dev/null; done
  wait
  echo "test.sh: interrupted" >&2
  exit 130
}
trap stop_lanes INT TERM

chromium_suites() {
  engine_tests
  chromium_e2e
}

build_then_program() {
  local status=0
  suite "build" build || status=$?
  echo "$status" >"$build_status"
  if ((status == 0)); then
    webkit_shared
  else
    not_run "end-to-end, WebKitGTK program" "the build failed"
  fi
}

page_then_host_and_chromium() {
  page_static_checks
  page_unit_tests
  engine_tests
  if built; then
    host_tests
    chromium_e2e
  else
    not_run "C++ tests (ctest)" "the build failed"
    not_run "end-to-end, Chromium" "the build failed"
  fi
}

case $what in
  page)
    lane page_static_checks
    lane page_unit_tests
    wait
    ;;
  host)
    host_tests
    ;;
  e2e)
    lane chromium_suites
    lane webkit_shared
    wait
    webkit_alone
    ;;
  all)
    lane build_then_program
    lane page_then_host_and_chromium
    wait
    if built; then
      webkit_alone
    else
      not_run "end-to-end, WebKitGTK program, timed files alone" "the build failed"
    fi
    ;;
esac

echo
echo "time per suite (seconds; lanes run side by side):"
while IFS='|' read -r name elapsed verdict; do
  printf '  %5s  %s (%s)\n' "$elapsed" "$name" "$verdict"
done <"$logs/times"
echo "  $((SECONDS - started)) in all; logs in $logs/"

if [[ -s $logs/failed ]]; then
  echo "FAILED: $(paste -sd, "$logs/failed" | sed 's/,/, /g')"
  exit 1
fi
echo "all suites passed"
