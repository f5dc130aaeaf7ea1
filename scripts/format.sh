#!/usr/bin/env bash
# Formats the tree (Prettier for the page and the scripts, clang-format for the host), or checks
# that it is formatted. Usage: format.sh [write|check]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}

mapfile -t cpp_files < <(git ls-files '*.cpp' '*.h')

case $mode in
  write)
    npx --no-install prettier --write --log-level warn .
    clang-format -i "${cpp_files[@]}"
    ;;
  check)
    status=0
    npx --no-install prettier --check --log-level warn . || status=1
    clang-format --dry-run --Werror "${cpp_files[@]}" || status=1
    if ((status)); then echo "format: run 'make format' to fix the files above" >&2; fi
    exit $status
    ;;
  *)
    echo "usage: $0 [write|check]" >&2
    exit 2
    ;;
esac
