#!/usr/bin/env bash
# Registers the built driver and its data sources with unixODBC in a private configuration folder
# (never /etc), through the setup command built beside the driver. Prints the environment to use
# it:
#   eval "$(scripts/register-odbc.sh build/hvquill.so build/odbc)"
# The data source "hvquill" (the driver's default name) points at the throwaway cluster.
set -euo pipefail
cd "$(dirname "$0")/.."

module=$(realpath "${1:?usage: $0 MODULE CONFIG_DIR}")
confdir=${2:?usage: $0 MODULE CONFIG_DIR}
mkdir -p "$confdir"
confdir=$(realpath "$confdir")
setup="$(dirname "$module")/hvquill-setup"
eval "$(scripts/pg-cluster.sh env)"

export ODBCSYSINI=$confdir ODBCINSTINI=odbcinst.ini ODBCINI=$confdir/user-odbc.ini
# Every run starts from an empty registry of drivers and data sources.
rm -f "$confdir/odbcinst.ini" "$confdir/odbc.ini"
: >"$ODBCINI"
# A sanitizer build of the command reports unixODBC's lifetime allocations as leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

"$setup" --driver "$module" register >&2
# The password comes on standard input ("-"), out of the process list.
echo "Password=$PGPASSWORD" | "$setup" --system add hvquill "Description=Throwaway test cluster" \
    "Database=$PGDATABASE" "Servername=$PGHOST" "Port=$PGPORT" "Username=$PGUSER" -
echo "Password=$PGPASSWORD" | "$setup" --system add hvquill_noext \
    "Description=A database without the server extension" "Database=${PGDATABASE}_noext" \
    "Servername=$PGHOST" "Port=$PGPORT" "Username=$PGUSER" -
chmod 600 "$confdir/odbc.ini"

cat <<ENV
export ODBCSYSINI=$confdir
export ODBCINSTINI=odbcinst.ini
export ODBCINI=$confdir/user-odbc.ini
ENV
