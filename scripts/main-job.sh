#!/usr/bin/env bash
# Sets everything up and runs the main job: installs what is missing, builds the driver and the
# server extension, starts a local PostgreSQL with the extension, registers the driver and the
# data source "hvquill" with unixODBC in build/odbc (with the hvquill-setup command, through
# scripts/register-odbc.sh), and opens isql on it. Without a terminal on
# standard input it runs a short demonstration query instead of the prompt.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh
[ -f scripts/build-extension.sh ] && bash scripts/build-extension.sh
scripts/pg-cluster.sh start
eval "$(scripts/pg-cluster.sh env)"
eval "$(scripts/register-odbc.sh build/hvquill.so build/odbc)"

cat <<MSG

The driver is registered as "Velquor Quillbase" and the data source "hvquill" in $ODBCSYSINI.
To use it from this shell:
  export ODBCSYSINI=$ODBCSYSINI ODBCINI=$ODBCINI
  isql -v hvquill
More data sources: build/hvquill-setup add NAME Servername=HOST Database=DB ... (--help says more).
MSG

if ! nm -D --defined-only build/hvquill.so | grep -qw SQLExecDirect; then
    echo
    echo "The driver connects, but running queries is not built yet: isql connects and stops."
    isql -v hvquill </dev/null || true
    exit 0
fi

if [ -t 0 ]; then
    exec isql -v hvquill
fi
echo "SELECT 'hello from PostgreSQL through Quillbase ODBC'::varchar(60) AS greeting, now()::date AS today" |
    isql -v -b hvquill
