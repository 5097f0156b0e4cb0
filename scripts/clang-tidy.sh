#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the driver's sources (src/), using the
# compile commands of the plain build (scripts/build.sh writes build/compile_commands.json).
# Exits non-zero when a check finds something. An argument narrows it to files matching a regex.
set -uo pipefail
cd "$(dirname "$0")/.."

[ -f build/compile_commands.json ] || scripts/build.sh >/dev/null || exit 1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
run-clang-tidy -quiet -p build -j "$(nproc)" "${1:-/src/}" >"$out" 2>&1 || status=$?
grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' \
    -e 'Use -header-filter=' -e '^clang-tidy-14 ' -e '^Running clang-tidy' "$out" || true
[ $status -eq 0 ] && echo "clang-tidy: no findings"
exit $status
