#!/usr/bin/env bash
# Failover through the driver: a primary and a streaming standby on 127.0.0.1, two throwaway
# clusters of this script's own (never the test cluster), and one application process (pyodbc
# through unixODBC) whose connection string names both servers in libpq's multi-host form with
# target_session_attrs=read-write. After the primary stops and the standby is promoted, a
# reconnect of the same process reaches the new primary, and the pooled connection to the old
# one is not handed out. Bounded: every wait has a limit; the clusters go when the script ends.
#
#   tests/failover/failover.sh BUILD_DIR      (BUILD_DIR holds hvquill.so)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(realpath "${1:?usage: $0 BUILD_DIR}")

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
base=$(mktemp -d /tmp/quill-failover.XXXXXX)
primary_port=${QUILL_FAILOVER_PORT:-$((20000 + RANDOM % 20000))}
standby_port=$((primary_port + 1))
user=quill_failover
password=failover-pw
db=quill_failover

if [ "$(id -u)" = 0 ]; then
    owner=${QUILL_PG_OSUSER:-postgres}
    id "$owner" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$owner"
    chown "$owner" "$base"
    as_owner() { runuser -u "$owner" -- "$@"; }
else
    as_owner() { "$@"; }
fi

stop_all() {
    for d in "$base/primary" "$base/standby"; do
        [ -f "$d/postmaster.pid" ] && as_owner "$PGBIN/pg_ctl" -D "$d" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
    done
    rm -rf "$base"
}
trap stop_all EXIT

admin() { as_owner "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$base" -U postgres "$@"; }

as_owner "$PGBIN/initdb" -D "$base/primary" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$base/initdb.log"
cat >>"$base/primary/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $primary_port
unix_socket_directories = '$base'
fsync = off
wal_level = replica
max_wal_senders = 4
CONF
echo "local replication postgres trust" >>"$base/primary/pg_hba.conf"
as_owner "$PGBIN/pg_ctl" -D "$base/primary" -l "$base/primary.log" -w -t 60 start >/dev/null
admin -p "$primary_port" -d postgres <<SQL
CREATE ROLE $user LOGIN PASSWORD '$password';
CREATE DATABASE $db OWNER $user;
SQL
admin -p "$primary_port" -d "$db" -c "CREATE EXTENSION hvquill"

as_owner "$PGBIN/pg_basebackup" -h "$base" -p "$primary_port" -U postgres -D "$base/standby" -R -X stream
sed -i "s/^port = .*/port = $standby_port/" "$base/standby/postgresql.conf"
as_owner "$PGBIN/pg_ctl" -D "$base/standby" -l "$base/standby.log" -w -t 60 start >/dev/null
for _ in $(seq 1 100); do
    streaming=$(admin -p "$primary_port" -d postgres -tAc "SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'")
    [ "$streaming" = 1 ] && break
    sleep 0.2
done
[ "$streaming" = 1 ] || { echo "the standby did not start streaming"; exit 1; }

confdir="$base/odbc"
mkdir -p "$confdir"
cat >"$confdir/odbcinst.ini" <<INI
[Velquor Quillbase]
Driver = $build/hvquill.so
INI
: >"$confdir/odbc.ini"
export ODBCSYSINI=$confdir ODBCINSTINI=odbcinst.ini ODBCINI=$confdir/odbc.ini

export QUILL_FAILOVER_CONNECT="DRIVER={Velquor Quillbase};DATABASE=$db;UID=$user;PWD=$password;ConnectOptions={host=127.0.0.1,127.0.0.1 port=$primary_port,$standby_port target_session_attrs=read-write connect_timeout=5}"
export QUILL_FAILOVER_PORTS="$primary_port $standby_port"
export QUILL_FAILOVER_SWITCH="$base/switch.sh"
runas=""
[ "$(id -u)" = 0 ] && runas="runuser -u $owner --"
cat >"$base/switch.sh" <<SH
#!/usr/bin/env bash
set -euo pipefail
$runas "$PGBIN/pg_ctl" -D "$base/primary" -m fast -w -t 30 stop >/dev/null
$runas "$PGBIN/pg_ctl" -D "$base/standby" -w -t 30 promote >/dev/null
SH
chmod +x "$base/switch.sh"
timeout 120 /usr/bin/python3 "$root/tests/failover/failover_app.py"
echo "failover: passed"
