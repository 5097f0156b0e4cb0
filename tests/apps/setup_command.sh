#!/usr/bin/env bash
# hvquill-setup as people and scripts use it, in a private unixODBC folder: register the driver
# (unixODBC's odbcinst lists it), add a data source on the throwaway server and connect to it with
# isql, change one key and keep the others, remove it, unregister; wrong use gets a clear message
# and its own exit status. Needs the environment of scripts/pg-cluster.sh.
#   tests/apps/setup_command.sh BUILD_DIR/hvquill-setup
set -euo pipefail
setup=${1:?usage: $0 HVQUILL_SETUP}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export ODBCSYSINI=$dir ODBCINSTINI=odbcinst.ini ODBCINI=$dir/user-odbc.ini HOME=$dir
: >"$ODBCINI"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# Runs the command and checks its exit status and a piece of its standard error.
expect() {
    local status=$1 message=$2
    shift 2
    local actual=0
    "$setup" "$@" 2>"$dir/stderr" >/dev/null || actual=$?
    [ "$actual" = "$status" ] || fail "hvquill-setup $* exited $actual, not $status: $(cat "$dir/stderr")"
    grep -qF -- "$message" "$dir/stderr" || fail "hvquill-setup $* said: $(cat "$dir/stderr")"
}

"$setup" register >/dev/null
drivers=$(odbcinst -q -d)
grep -qx '\[Velquor Quillbase\]' <<<"$drivers" || fail "odbcinst does not list the driver: $drivers"
"$setup" register >/dev/null
[ "$(grep -c '^\[Velquor Quillbase\]' "$dir/odbcinst.ini")" = 1 ] || fail "registered twice"

# Keys also come as lines on standard input ("-").
printf 'uid=%s\npwd=%s\n' "$PGUSER" "$PGPASSWORD" | "$setup" add cmdtest \
    "Description=Added by the command" "Database=$PGDATABASE" "Servername=$PGHOST" "Port=$PGPORT" -
out=$(echo "SELECT 'through hvquill-setup' AS greeting" | isql -b -v cmdtest) ||
    fail "isql could not use the data source: $out"
grep -q "through hvquill-setup" <<<"$out" || fail "isql: $out"

# A change keeps the keys it does not name, the description included.
"$setup" config cmdtest "ConnectOptions=application_name=cmdtest"
section=$(sed -n '/^\[cmdtest\]/,/^$/p' "$ODBCINI")
for line in "Description=Added by the command" "Servername=$PGHOST" "Port=$PGPORT" \
    "Username=$PGUSER" "ConnectOptions=application_name=cmdtest"; do
    grep -qxF "$line" <<<"$section" || fail "after config, no '$line' in: $section"
done
out=$(echo "SELECT current_setting('application_name')" | isql -b cmdtest) || fail "isql: $out"
grep -q cmdtest <<<"$out" || fail "the connect options did not reach the server: $out"

expect 1 'exists; change it with config' add cmdtest Servername=x
expect 1 'there is no user data source "nothing"' config nothing Port=1
expect 1 'there is no system data source "cmdtest"' --system remove cmdtest
expect 1 'more than a data source can hold' config cmdtest "ConnectOptions=$(printf 'o%.0s' $(seq 1 985))"
expect 2 'is not KEY=VALUE' add other Servername
expect 2 'unknown command' frobnicate
expect 2 'usage:' remove

"$setup" remove cmdtest
grep -q cmdtest "$ODBCINI" && fail "the data source is still there"
"$setup" unregister >/dev/null
drivers=$(odbcinst -q -d || true)
grep -q 'Velquor Quillbase' <<<"$drivers" && fail "still registered"
"$setup" unregister >/dev/null
echo "hvquill-setup: registration and data sources as expected"
