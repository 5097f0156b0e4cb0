#!/usr/bin/env bash
# The ThreadSanitizer run: builds build-tsan/ (scripts/build.sh tsan), starts the test cluster
# and runs the unit and integration tests there, the load test (LoadTest.*: threads on their own
# connections, threads sharing one, the pool under concurrent connects and disconnects, cursor
# names and SQLError under threads) among them. Any report fails the run. scripts/test-all.sh
# runs it last.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

export QUILL_PG_DIR=${QUILL_PG_DIR:-/tmp/quillbase-pg-test}
export QUILL_PG_PORT=${QUILL_PG_PORT:-54339}
export QUILL_WERROR=${QUILL_WERROR:-ON}

cleanup() { scripts/pg-cluster.sh stop >/dev/null 2>&1 || true; }
trap cleanup EXIT

scripts/build.sh tsan || exit 1
scripts/pg-cluster.sh start >/dev/null || exit 1
eval "$(scripts/pg-cluster.sh env)"
eval "$(scripts/register-odbc.sh "$root/build-tsan/hvquill.so" "$root/build-tsan/odbc")"
# Every report ends the process with a failure. Libraries not built with the sanitizer (libpq,
# the Driver Manager) are not looked into; the setup dialogs' tests (label gtk) are left out,
# since GTK's and fontconfig's own threads synchronise in ways the sanitizer cannot see.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure -j 2 --timeout 300 -LE gtk
