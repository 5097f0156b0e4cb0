#!/usr/bin/env bash
# Runs the benchmark of bench/ against our driver, the peer driver (Debian's odbc-postgresql, as a
# black box through unixODBC) and a libpq-only program, on the throwaway cluster, and writes the
# medians and ratios to bench/RESULTS.md (bench/out/RESULTS-quick.md in quick mode).
#
#   scripts/run-bench.sh [--quick] [--runs N] [--targets "ours peer peer-w libpq"]
#                        [--workloads "fetch_bound fetch_bound_txn fetch_bound_10x fetch_getdata
#                                      insert point_select connect blob tables columns"]
#                        [--module PATH] [--out FILE] [--refill] [--pin]
#
#   --quick      sizes divided by ten (100,000 rows, 10,000 inserts, 2,000 point queries,
#                30 connects, a 1.6 MB blob) in their own database; 3 runs unless --runs says
#   --runs N     runs of every workload for every target (default 5); medians are reported
#   --targets    which programs to run: ours (hvquill.so), peer (psqlodbca.so, the ANSI build),
#                peer-w (psqlodbcw.so, the Unicode build), libpq
#   --module     our driver module (default build/hvquill.so, as scripts/build.sh makes it)
#   --refill     recreate the benchmark tables even when their sizes match
#   --pin        the server on CPU 0 and the programs on CPU 1 (taskset), so that the server's
#                work shows in the wall time instead of hiding on an idle second core
#
# Everything it makes lives in bench/out/ (git-ignored): the programs, the unixODBC configuration
# (ODBCSYSINI=bench/out/odbc, never /etc), raw samples and logs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

quick=0
runs=""
targets="ours peer peer-w libpq"
workloads="fetch_bound fetch_getdata insert point_select connect blob"
module="$ROOT/build/hvquill.so"
out=""
refill=0
pin=0
cmdline="scripts/run-bench.sh $*"
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --runs) runs=$2; shift ;;
        --targets) targets=$2; shift ;;
        --workloads) workloads=$2; shift ;;
        --module) module=$(realpath -m "$2"); shift ;;
        --out) out=$2; shift ;;
        --refill) refill=1 ;;
        --pin) pin=1 ;;
        -h | --help) sed -n '2,23p' "$0"; exit 0 ;;
        *) echo "run-bench: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

if [ "$quick" = 1 ]; then
    rows=100000 inserts=10000 points=2000 connects=30 blob_bytes=1677721
    db=quill_bench_quick mode=quick
    runs=${runs:-3}
    out=${out:-bench/out/RESULTS-quick.md}
else
    rows=1000000 inserts=100000 points=20000 connects=300 blob_bytes=16777216
    db=quill_bench mode=full
    runs=${runs:-5}
    out=${out:-bench/RESULTS.md}
fi
piece=65536
PEER_A=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so
PEER_W=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so

OUTDIR="$ROOT/bench/out"
mkdir -p "$OUTDIR"
stamp=$(date -u +%Y%m%dT%H%M%SZ)
raw="$OUTDIR/raw-$mode-$stamp.tsv"
meta="$OUTDIR/meta-$mode-$stamp.env"
log="$OUTDIR/run-$mode-$stamp.log"
: >"$log"
note() { echo "run-bench: $*" | tee -a "$log" >&2; }

# ---- build -------------------------------------------------------------------------------------
make -s -C bench OUT="$OUTDIR" >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
ODBC_BENCH="$OUTDIR/odbc_bench"
LIBPQ_BENCH="$OUTDIR/libpq_bench"

# ---- server and database -----------------------------------------------------------------------
scripts/pg-cluster.sh start >>"$log"
eval "$(scripts/pg-cluster.sh env)"
export PGDATABASE=$db
admin_psql() { psql -X -q -v ON_ERROR_STOP=1 -h "$QUILL_PG_SOCKET" -U postgres "$@"; }
if [ -z "$(psql -X -tA -d quill -c "SELECT 1 FROM pg_database WHERE datname = '$db'")" ]; then
    psql -X -q -d quill -c "CREATE DATABASE \"$db\""
fi
filled=$(psql -X -tA -d "$db" -c "SELECT rows || '/' || blob_bytes || '/' || layout FROM bench_meta" 2>/dev/null || true)
if [ "$refill" = 1 ] || [ "$filled" != "$rows/$blob_bytes/1" ]; then
    note "filling $db: $rows rows, blob of $blob_bytes bytes"
    psql -X -q -d "$db" -v rows="$rows" -v blob_bytes="$blob_bytes" -f bench/setup.sql >>"$log" 2>&1
fi

# ---- our driver: is it there? ------------------------------------------------------------------
ours_reason=""
ext_control="$(pg_config --sharedir)/extension/hvquill.control"
needed="SQLAllocEnv SQLAllocConnect SQLConnect SQLAllocStmt SQLPrepare SQLExecute SQLExecDirect
        SQLBindCol SQLBindParameter SQLFetch SQLGetData SQLTransact SQLSetConnectOption SQLFreeStmt
        SQLDisconnect SQLFreeConnect SQLFreeEnv SQLError"
if [[ " $targets " == *" ours "* ]]; then
    if [ ! -f "$module" ]; then
        ours_reason="driver module $module not built"
    else
        missing=""
        exports=$(nm -D --defined-only "$module" 2>/dev/null | awk '{print $3}')
        for f in $needed; do grep -qx "$f" <<<"$exports" || missing="$missing $f"; done
        if [ -n "$missing" ]; then
            read -ra miss <<<"$missing"
            total=$(wc -w <<<"$needed")
            if [ "${#miss[@]}" -gt 4 ]; then
                ours_reason="driver exports $((total - ${#miss[@]})) of the $total ODBC functions the benchmark calls (missing ${miss[0]}, ${miss[1]}, ${miss[2]}, ...)"
            else
                ours_reason="driver does not export yet:$missing"
            fi
        fi
    fi
    if [ -z "$ours_reason" ]; then
        if [ -f "$ext_control" ]; then
            admin_psql -d "$db" -c "DROP EXTENSION IF EXISTS hvquill; CREATE EXTENSION hvquill" \
                >>"$log" 2>&1 || ours_reason="CREATE EXTENSION hvquill failed (see $log)"
        else
            ours_reason="server extension hvquill not installed ($ext_control missing)"
        fi
    fi
fi

# ---- unixODBC configuration (private) ----------------------------------------------------------
ODBCDIR="$OUTDIR/odbc"
mkdir -p "$ODBCDIR"
cat >"$ODBCDIR/odbcinst.ini" <<INI
[Quillbase Bench]
Driver = $module
[Peer ANSI]
Driver = $PEER_A
[Peer Unicode]
Driver = $PEER_W
INI
dsn() {
    cat <<INI
[$1]
Driver = $2
Servername = $PGHOST
Port = $PGPORT
Database = $db
Username = $PGUSER
Password = $PGPASSWORD
INI
}
{
    dsn bench_ours "Quillbase Bench"
    echo "ConnectOptions ="
    dsn bench_peer "Peer ANSI"
    dsn bench_peer_w "Peer Unicode"
} >"$ODBCDIR/odbc.ini"
chmod 600 "$ODBCDIR/odbc.ini"
: >"$ODBCDIR/user-odbc.ini"
export ODBCSYSINI="$ODBCDIR" ODBCINSTINI=odbcinst.ini ODBCINI="$ODBCDIR/user-odbc.ini"

if [[ " $targets " == *" ours "* ]] && [ -z "$ours_reason" ]; then
    if ! probe=$(timeout 120 "$ODBC_BENCH" -c bench_ours -w probe 2>"$OUTDIR/probe-ours.err"); then
        # the failing step, then the driver's first diagnostic record
        ours_reason="cannot connect and query yet: $(head -n 2 "$OUTDIR/probe-ours.err" | sed 's/^ *//' | tr '\n' ' ' | cut -c1-300)"
    elif [ "$(cut -f3 <<<"$probe")" != "$rows" ]; then
        ours_reason="probe read a wrong row count: $probe"
    fi
fi
[ -z "$ours_reason" ] || note "our driver: not available yet ($ours_reason)"

# ---- expected checksums ------------------------------------------------------------------------
exp_rows=$("$ODBC_BENCH" -e fetch_bound -r "$rows")
exp_rows10=$("$ODBC_BENCH" -e fetch_bound_10x -r "$rows")
exp_points=$("$ODBC_BENCH" -e point_select -n "$points" -r "$rows")
exp_blob=$("$ODBC_BENCH" -e blob -b "$blob_bytes")
exp_insert=$(psql -X -tA -d "$db" -c "SELECT bench_digest('bench_rows', $inserts)")

# ---- runs ----------------------------------------------------------------------------------------
# What each target runs for a workload; the libpq program's plain fetch stands for both ODBC reads
# and is run once per run, together with its single-row variant.
command_for() { # target workload -> command line (empty: nothing to run)
    local t=$1 w=$2 prog dsn n=""
    case $w in
        insert) n="-n $inserts" ;;
        point_select) n="-n $points" ;;
        connect) n="-n $connects" ;;
    esac
    case $t in
        ours | peer | peer-w)
            case $t in ours) dsn=bench_ours ;; peer) dsn=bench_peer ;; *) dsn=bench_peer_w ;; esac
            echo "$ODBC_BENCH -c $dsn -w $w -r $rows -p $piece${n:+ $n}" ;;
        libpq)
            prog="$LIBPQ_BENCH -c dbname=$db"
            case $w in
                fetch_bound) echo "$prog -w fetch -r $rows;$prog -w fetch_singlerow -r $rows" ;;
                fetch_bound_10x) echo "$prog -w fetch_singlerow_10x -r $rows" ;;
                fetch_getdata | fetch_bound_txn | tables | columns) ;;
                *) echo "$prog -w $w -r $rows${n:+ $n}" ;;
            esac ;;
    esac
}

cat >"$meta" <<META
mode=$mode
runs=$runs
rows=$rows
inserts=$inserts
points=$points
connects=$connects
blob_bytes=$blob_bytes
piece=$piece
db=$db
targets=$targets
workloads=$workloads
module=$module
ours_reason=$ours_reason
exp_rows=$exp_rows
exp_rows10=$exp_rows10
pinned=$pin
exp_points=$exp_points
exp_blob=$exp_blob
exp_insert=$exp_insert
cmdline=$cmdline
started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
META

# ---- pinning and the backends' memory ----------------------------------------------------------
postmaster=$(head -n 1 "$QUILL_PG_DIR/data/postmaster.pid")
client_prefix=""
if [ "$pin" = 1 ]; then
    # Backends are forked by the postmaster and keep its CPU set.
    for p in $postmaster $(pgrep -P "$postmaster"); do taskset -a -p -c 0 "$p" >/dev/null; done
    client_prefix="taskset -c 1"
    trap 'for p in $postmaster $(pgrep -P "$postmaster"); do taskset -a -p -c 0-$(($(nproc) - 1)) "$p" >/dev/null 2>&1; done' EXIT
    note "server pinned to CPU 0, programs to CPU 1"
fi
# The largest private anonymous memory (RssAnon: the heap, not the shared buffers) of any backend
# of the benchmark's database while a program runs, in KB, sampled every 0.2 s.
sample_backends() { # output file
    local peak=0 p kb
    while :; do
        for p in $(pgrep -P "$postmaster"); do
            grep -qa "$db" "/proc/$p/cmdline" 2>/dev/null || continue
            # A backend may end between pgrep and the read: no figure then, and no exit.
            kb=$(awk '/^RssAnon:/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
            [ "${kb:-0}" -gt "$peak" ] && peak=$kb
        done
        echo "$peak" >"$1"
        sleep 0.2
    done
}

printf 'run\ttarget\tworkload\tseconds\trows\tchecksum\tmaxrss_kb\tcpu_s\tbackend_kb\n' >"$raw"
for run in $(seq 1 "$runs"); do
    for w in $workloads; do
        for t in $targets; do
            [ "$t" = ours ] && [ -n "$ours_reason" ] && continue
            cmds=$(command_for "$t" "$w")
            [ -n "$cmds" ] || continue
            IFS=';' read -ra parts <<<"$cmds"
            for c in "${parts[@]}"; do
                echo "$t	$c" >>"$OUTDIR/commands-$mode-$stamp.txt"
                sample_backends "$OUTDIR/backend.kb" &
                sampler=$!
                # shellcheck disable=SC2086
                if line=$(timeout 1800 $client_prefix $c 2>"$OUTDIR/last.err"); then
                    kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true
                    printf '%s\t%s\t%s\t%s\n' "$run" "$t" "$line" "$(cat "$OUTDIR/backend.kb" 2>/dev/null)" >>"$raw"
                    note "run $run $t $(cut -f1-3 <<<"$line")"
                else
                    kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true
                    wl=$(sed -n 's/.* -w \([a-z_]*\).*/\1/p' <<<"$c")
                    err=$(tr '\n\t' '  ' <"$OUTDIR/last.err" | cut -c1-300)
                    printf '%s\t%s\t%s\tFAIL\t0\t%s\t0\t\n' "$run" "$t" "$wl" "${err:-failed}" >>"$raw"
                    note "run $run $t $wl FAILED: $err"
                fi
            done
        done
    done
done
echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)" >>"$meta"
echo "finished=$(date -u '+%Y-%m-%d %H:%M:%S UTC')" >>"$meta"

# ---- report --------------------------------------------------------------------------------------
python3 bench/report.py --raw "$raw" --meta "$meta" --commands "$OUTDIR/commands-$mode-$stamp.txt" --out "$out"
note "wrote $out (raw samples: $raw)"
