#!/usr/bin/env bash
# The cost of the extension's statement rollback on the insert workload: our driver's insert
# run with hvquill.statement_rollback off and on (through the data source's libpq options),
# interleaved, the medians printed. Needs the database and data sources of a run of
# scripts/run-bench.sh in the same mode first (bench/out/odbc).
#   bench/statement_rollback.sh [--quick] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

mode=full
runs=5
while [ $# -gt 0 ]; do
    case $1 in
        --quick) mode=quick ;;
        --runs) runs=$2; shift ;;
        *) echo "usage: $0 [--quick] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done
count=100000
flag=""
[ "$mode" = quick ] && count=10000 && flag=" --quick"

eval "$(scripts/pg-cluster.sh env)"
export ODBCSYSINI=$PWD/bench/out/odbc ODBCINSTINI=odbcinst.ini ODBCINI=$PWD/bench/out/odbc/user-odbc.ini
[ -x bench/out/odbc_bench ] && [ -f "$ODBCINI" ] || {
    echo "statement_rollback: run scripts/run-bench.sh$flag first" >&2
    exit 1
}
on="DSN=bench_ours;ConnectOptions={options='-c hvquill.statement_rollback=on'}"
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$runs"); do
    printf 'off\t%s\n' "$(bench/out/odbc_bench -c bench_ours -w insert -n "$count")" >>"$samples"
    printf 'on\t%s\n' "$(bench/out/odbc_bench -c "$on" -w insert -n "$count")" >>"$samples"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# setting, workload, seconds, rows, checksum, peak RSS, client CPU seconds
python3 - "$samples" "$count" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
count = int(sys.argv[2])
med = {}
for setting in ("off", "on"):
    mine = [r for r in rows if r[0] == setting]
    secs = sorted(float(r[2]) for r in mine)
    cpu = statistics.median(float(r[6]) for r in mine)
    sums = {r[4] for r in mine}
    med[setting] = statistics.median(secs)
    print(f"{setting}: median {med[setting]:.3f} s ({med[setting] / count * 1e6:.1f} us per insert), "
          f"samples {', '.join(f'{s:.3f}' for s in secs)}, client CPU {cpu:.3f} s, checksums {sorted(sums)}")
print(f"on/off: {med['on'] / med['off']:.2f}x, {(med['on'] - med['off']) / count * 1e6:.1f} us more per insert")
PY
