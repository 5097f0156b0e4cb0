#!/usr/bin/env bash
# Throwaway PostgreSQL 15 cluster for development and tests.
#
#   scripts/pg-cluster.sh start   initialise (first time) and start; safe to run twice
#   scripts/pg-cluster.sh stop    stop by the postmaster's pid; safe when not running
#   scripts/pg-cluster.sh env     print shell exports for clients (eval "$(scripts/pg-cluster.sh env)")
#   scripts/pg-cluster.sh status
#
# The cluster lives in its own folder, listens on 127.0.0.1 and on a unix socket in that folder,
# and runs as an unprivileged user (initdb refuses root). TCP logins need a password; the socket
# trusts local users so the scripts can administer it. Databases:
#   $QUILL_PG_DB        with the hvquill extension, owned by the test role
#   ${QUILL_PG_DB}_noext  without the extension
set -euo pipefail

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
QUILL_PG_DIR=${QUILL_PG_DIR:-/tmp/quillbase-pg}
QUILL_PG_PORT=${QUILL_PG_PORT:-54329}
QUILL_PG_USER=${QUILL_PG_USER:-quill}
QUILL_PG_PASSWORD=${QUILL_PG_PASSWORD:-quill-test-password}
QUILL_PG_DB=${QUILL_PG_DB:-quill}
DATA="$QUILL_PG_DIR/data"
SOCK="$QUILL_PG_DIR/socket"
LOG="$QUILL_PG_DIR/server.log"

if [ "$(id -u)" = 0 ]; then
    RUNAS=${QUILL_PG_OSUSER:-postgres}
    id "$RUNAS" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$RUNAS"
    as_owner() { runuser -u "$RUNAS" -- "$@"; }
else
    RUNAS=$(id -un)
    as_owner() { "$@"; }
fi

postmaster_pid() {
    [ -f "$DATA/postmaster.pid" ] || return 1
    local pid
    pid=$(head -n 1 "$DATA/postmaster.pid")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

psql_admin() {
    as_owner "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$SOCK" -p "$QUILL_PG_PORT" -U postgres "$@"
}

# Written into a folder this script created, so that only such a folder is ever removed.
MARKER="$QUILL_PG_DIR/.quill-pg-cluster"

# A folder without a cluster is started afresh: removed when this script made it (a failed
# initdb), refused when it holds anything else, since it may be someone's data.
clear_folder() {
    [ -e "$QUILL_PG_DIR" ] || return 0
    if [ -f "$MARKER" ]; then
        rm -rf "$QUILL_PG_DIR"
    elif [ -n "$(ls -A "$QUILL_PG_DIR" 2>/dev/null)" ]; then
        echo "$QUILL_PG_DIR exists, holds no cluster and was not made by $0: not touching it" >&2
        exit 1
    fi
}

init_cluster() {
    mkdir -p "$QUILL_PG_DIR"
    : >"$MARKER"
    mkdir -p "$SOCK"
    chown -R "$RUNAS" "$QUILL_PG_DIR"
    chmod 700 "$QUILL_PG_DIR"
    as_owner "$PGBIN/initdb" -D "$DATA" -U postgres -E UTF8 --locale=C.UTF-8 \
        --auth-local=trust --auth-host=scram-sha-256 >"$QUILL_PG_DIR/initdb.log"
    cat >>"$DATA/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $QUILL_PG_PORT
unix_socket_directories = '$SOCK'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF
}

provision() {
    psql_admin -d postgres <<SQL
DO \$\$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '$QUILL_PG_USER') THEN
    CREATE ROLE "$QUILL_PG_USER" LOGIN CREATEDB;
  END IF;
END \$\$;
ALTER ROLE "$QUILL_PG_USER" PASSWORD '$QUILL_PG_PASSWORD';
-- A login whose password holds a quote and a backslash, shaped so that, pasted into a libpq
-- connection string unescaped, it would add a keyword of its own.
DO \$\$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quill_quote') THEN
    CREATE ROLE quill_quote LOGIN;
  END IF;
END \$\$;
ALTER ROLE quill_quote PASSWORD 'a\b'' dbname=''quill_noext';
-- A login whose password holds what a connection string gives meaning to: ';', '}' and a pair.
DO \$\$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quill_semi') THEN
    CREATE ROLE quill_semi LOGIN;
  END IF;
END \$\$;
ALTER ROLE quill_semi PASSWORD 'p;UID=postgres;x}y';
-- Tests count the extension's calls of their own session (pg_stat_xact_user_functions), which
-- needs the setting that tracks calls of C functions.
GRANT SET ON PARAMETER track_functions TO "$QUILL_PG_USER";
SQL
    for db in "$QUILL_PG_DB" "${QUILL_PG_DB}_noext"; do
        if [ -z "$(psql_admin -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = '$db'")" ]; then
            psql_admin -d postgres -c "CREATE DATABASE \"$db\" OWNER \"$QUILL_PG_USER\""
        fi
    done
    # The extension is installed when its files are present (scripts/build-extension.sh).
    if [ -f "$("$PGBIN/pg_config" --sharedir 2>/dev/null || pg_config --sharedir)/extension/hvquill.control" ]; then
        psql_admin -d "$QUILL_PG_DB" -c "DROP EXTENSION IF EXISTS hvquill; CREATE EXTENSION hvquill"
    fi
}

start() {
    if postmaster_pid >/dev/null; then
        provision
        echo "PostgreSQL already running in $QUILL_PG_DIR (port $QUILL_PG_PORT)"
        return 0
    fi
    [ -f "$DATA/PG_VERSION" ] || { clear_folder; init_cluster; }
    # A crashed postmaster leaves its pid file behind; the server refuses to start over it.
    rm -f "$DATA/postmaster.pid"
    mkdir -p "$SOCK"; chown "$RUNAS" "$SOCK"
    as_owner "$PGBIN/pg_ctl" -D "$DATA" -l "$LOG" -w -t 60 start >/dev/null
    provision
    echo "PostgreSQL started in $QUILL_PG_DIR (port $QUILL_PG_PORT)"
}

stop() {
    local pid
    if pid=$(postmaster_pid); then
        kill -INT "$pid"
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" || true; fi
        echo "PostgreSQL stopped"
    fi
}

print_env() {
    cat <<ENV
export PGHOST=127.0.0.1
export PGPORT=$QUILL_PG_PORT
export PGUSER=$QUILL_PG_USER
export PGPASSWORD=$QUILL_PG_PASSWORD
export PGDATABASE=$QUILL_PG_DB
export QUILL_PG_SOCKET=$SOCK
export QUILL_PG_DIR=$QUILL_PG_DIR
export QUILL_PG_DB_NOEXT=${QUILL_PG_DB}_noext
export QUILL_PG_QUOTE_USER=quill_quote
export QUILL_PG_SEMI_USER=quill_semi
ENV
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    env) print_env ;;
    status) if pid=$(postmaster_pid); then echo "running, pid $pid"; else echo "stopped"; exit 1; fi ;;
    *) echo "usage: $0 start|stop|env|status" >&2; exit 2 ;;
esac
