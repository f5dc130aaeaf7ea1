#!/usr/bin/env bash
# Runs the test suites: formatting, lint and page unit tests, C++ tests (CTest), the page's engine
# tests and end-to-end tests in real Chromium, and the real program (WebKitGTK) under its own Xvfb.
# Usage: test.sh [all|page|host|e2e]
set -uo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
BUILD_DIR=${BUILD_DIR:-build}
failed=()

run() {
  local name=$1; shift
  echo "==> $name"
  local start=$SECONDS
  if "$@"; then
    echo "<== $name: passed ($((SECONDS - start)) s)"
  else
    echo "<== $name: FAILED ($((SECONDS - start)) s)"
    failed+=("$name")
  fi
}

if [[ $what == all || $what == page ]]; then
  run "formatting" ./scripts/format.sh check
  run "lint" npx --no-install eslint --max-warnings 0 .
  run "page type check" npx --no-install tsc --noEmit -p tsconfig.json
  run "page unit tests" npx --no-install vitest run
fi
if [[ $what == all || $what == host ]]; then
  run "C++ tests (ctest)" ctest --test-dir "$BUILD_DIR" --output-on-failure
fi
if [[ $what == all || $what == e2e ]]; then
  run "engine tests, Chromium" npx --no-install vitest run -c vitest.engine.config.ts
  run "end-to-end, Chromium" npx --no-install playwright test -c e2e/chromium/playwright.config.ts
  run "end-to-end, WebKitGTK program" node --test --test-concurrency=1 e2e/webkit/
fi

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
