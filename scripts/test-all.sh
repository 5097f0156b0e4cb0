#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the driver (plain and with the sanitizers),
# builds and installs the server extension, starts a throwaway PostgreSQL cluster, runs the
# extension's regression suite and its protocol test, then the unit and integration tests of both
# builds through ctest, the fuzz targets for a bounded time (scripts/run-fuzz.sh), the packages,
# and last the tests again under ThreadSanitizer (scripts/test-tsan.sh).
# Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# A private cluster folder per run, so a run never trips over another's leftovers.
export QUILL_PG_DIR=${QUILL_PG_DIR:-/tmp/quillbase-pg-test}
export QUILL_PG_PORT=${QUILL_PG_PORT:-54339}
# CI builds treat compiler warnings as errors.
export QUILL_WERROR=${QUILL_WERROR:-ON}

failures=()
step() {
    local name=$1
    shift
    echo "==> $name"
    if ! "$@"; then
        echo "!! $name failed"
        failures+=("$name")
        return 1
    fi
}

cleanup() {
    scripts/pg-cluster.sh stop >/dev/null 2>&1 || true
}
trap cleanup EXIT

step "install dependencies" scripts/install-deps.sh || exit 1
step "include layers" python3 scripts/check-includes.py
step "code formatting" bash scripts/check-format.sh
step "build" scripts/build.sh || exit 1
step "build with sanitizers" scripts/build.sh sanitize || exit 1
if [ -f scripts/build-extension.sh ]; then
    step "build and install the server extension" bash scripts/build-extension.sh || exit 1
fi
step "server code formatting and file layers" \
    bash -c 'scripts/pgindent-server.sh --check && scripts/check-server-layers.sh'
step "start PostgreSQL" scripts/pg-cluster.sh start || exit 1
eval "$(scripts/pg-cluster.sh env)"

if [ -f scripts/run-extension-regress.sh ]; then
    step "extension regression and protocol tests" bash scripts/run-extension-regress.sh
fi

# Integration tests load the module through unixODBC from a private configuration folder.
run_ctest() {
    local dir=$1
    (
        eval "$(scripts/register-odbc.sh "$dir/hvquill.so" "$dir/odbc")"
        export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        ctest --test-dir "$dir" --output-on-failure -j 2
    )
}
step "tests (sanitizers)" run_ctest build-asan
if ! step "tests" run_ctest build; then :; fi
# The fuzz targets, each for a share of a bounded time (QUILL_FUZZ_SECONDS, 40 in all).
if ! step "fuzz" bash scripts/run-fuzz.sh; then :; fi

# The Debian packages: built, checked with lintian, installed into a fresh root and used there.
# Installing needs root (CI runs as root).
if [ "$(id -u)" = 0 ]; then
    if ! step "packages" bash -c 'bash scripts/build-packages.sh && bash tests/packages/install_test.sh'; then :; fi
else
    echo "==> packages: skipped (installing them needs root)"
fi

# Last, a third build with ThreadSanitizer runs the tests again, the load test's threads among
# them (scripts/test-tsan.sh; it stops the cluster when it ends).
if ! step "tests (thread sanitizer)" bash scripts/test-tsan.sh; then :; fi

if [ ${#failures[@]} -ne 0 ]; then
    echo "Server log (last 80 lines):"
    tail -n 80 "$QUILL_PG_DIR/server.log" 2>/dev/null || true
    echo "FAILED: ${failures[*]}"
    exit 1
fi
exit 0
