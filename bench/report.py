#!/usr/bin/env python3
"""Writes bench/RESULTS.md from the raw samples of scripts/run-bench.sh.

Every part of the file is generated; a later run replaces it whole. Hand-written findings (the
profile of the worst ratio) live in bench/PROFILE.md, the costs of the extension's settings
measured by hand in bench/SETTINGS.md; both are copied in.
"""
import argparse
import os
import platform
import statistics
import subprocess
from collections import defaultdict

TARGETS = [("ours", "Ours"), ("peer", "Peer"), ("peer-w", "Peer-W"), ("libpq", "libpq")]
# (ODBC workload, libpq workload it is compared with, description)
WORKLOADS = [
    ("fetch_bound", "fetch", "read every row, 5 bound columns"),
    ("fetch_bound_txn", "fetch", "the same read with autocommit off: rows from a server cursor"),
    ("fetch_bound_10x", "fetch_singlerow_10x",
     "ten times the rows in one result (libpq: single-row mode)"),
    ("fetch_getdata", "fetch", "read every row, SQLGetData per column"),
    ("fetch_singlerow", "fetch_singlerow", "libpq only: the same read in single-row mode"),
    ("insert", "insert", "prepared INSERT of 5 parameters, one transaction"),
    ("point_select", "point_select", "prepared SELECT by key, one row each"),
    ("connect", "connect", "connect + disconnect pairs"),
    ("blob", "blob", "16 MB bytea in 64 KB pieces (rows column: bytes)"),
]


def read_meta(path):
    meta = {}
    with open(path) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                meta[k] = v
    return meta


def read_raw(path):
    samples = defaultdict(list)  # (target, workload) -> [(seconds, rows, checksum, rss_kb, cpu_s)]
    with open(path) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 7:
                continue
            _, target, workload, secs, rows, checksum, rss = parts[:7]
            cpu = parts[7] if len(parts) > 7 and parts[7] else None
            backend = parts[8] if len(parts) > 8 and parts[8] else None
            samples[(target, workload)].append((secs, rows, checksum, rss, cpu, backend))
    return samples


def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True, timeout=30).stdout.strip()
    except Exception:
        return ""


def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = sh("awk '/MemTotal/ {printf \"%.1f GB\", $2/1048576}' /proc/meminfo")
    osname = sh(". /etc/os-release && echo \"$PRETTY_NAME\"")
    return {
        "nproc": str(os.cpu_count()),
        "cpu": cpu,
        "mem": mem,
        "os": osname,
        "kernel": platform.release(),
        "versions": sh("dpkg-query -W -f='${Package} ${Version}\\n' odbc-postgresql unixodbc libodbc2 "
                       "libpq5 postgresql-15 2>/dev/null"),
        "server": sh("psql -X -tA -c 'SHOW server_version'"),
    }


def fmt_s(x):
    if x is None:
        return "—"
    return f"{x:.3f}" if x >= 0.1 else f"{x:.4f}"


def fmt_ratio(a, b):
    if a is None or b is None or b == 0:
        return "—"
    return f"{a / b:.2f}×"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--raw", required=True)
    ap.add_argument("--meta", required=True)
    ap.add_argument("--commands")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    meta = read_meta(args.meta)
    samples = read_raw(args.raw)
    targets_run = meta["targets"].split()
    ours_reason = meta.get("ours_reason", "")
    mode = meta["mode"]

    expected = {
        "fetch_bound": (meta["exp_rows"], meta["rows"]),
        "fetch_bound_txn": (meta["exp_rows"], meta["rows"]),
        "fetch_bound_10x": (meta.get("exp_rows10", ""), str(10 * int(meta["rows"]))),
        "fetch_singlerow_10x": (meta.get("exp_rows10", ""), str(10 * int(meta["rows"]))),
        "fetch_getdata": (meta["exp_rows"], meta["rows"]),
        "fetch": (meta["exp_rows"], meta["rows"]),
        "fetch_singlerow": (meta["exp_rows"], meta["rows"]),
        "point_select": (meta["exp_points"], meta["points"]),
        "insert": (meta["exp_insert"], meta["inserts"]),
        "connect": ("pairs=" + meta["connects"], meta["connects"]),
        "blob": (meta["exp_blob"], meta["blob_bytes"]),
    }

    def workload_for(target, w):
        if target == "libpq":
            return dict((o, l) for o, l, _ in WORKLOADS)[w]
        return w

    def cell(target, w):
        """median seconds, median rss KB, failures, bad checksums, all seconds, median cpu"""
        wl = workload_for(target, w)
        rows = samples.get((target, wl), [])
        ok = [r for r in rows if r[0] != "FAIL"]
        fails = [r for r in rows if r[0] == "FAIL"]
        secs = statistics.median([float(r[0]) for r in ok]) if ok else None
        rss = statistics.median([int(r[3]) for r in ok]) if ok else None
        exp_sum, exp_rows = expected[wl]
        bad = sorted({f"{r[2]} ({r[1]} rows)" for r in ok if r[2] != exp_sum or r[1] != exp_rows})
        cpus = [float(r[4]) for r in ok if r[4] is not None]
        cpu = statistics.median(cpus) if cpus else None
        return secs, rss, fails, bad, [float(r[0]) for r in ok], cpu

    def status(t):
        if t == "ours" and ours_reason:
            return "not available yet"
        if t not in targets_run:
            return "not run"
        return None

    cols = [(t, label) for t, label in TARGETS]
    lines = []
    add = lines.append
    m = machine()
    add("# Benchmark results")
    add("")
    add("Generated by `scripts/run-bench.sh`; every section below is rewritten by the next run "
        "(hand-written profile notes come from `bench/PROFILE.md`). How to run and what each "
        "workload does: `bench/README.md`.")
    add("")
    add(f"- Mode: **{mode}** ({meta['rows']} rows, {meta['inserts']} inserts, {meta['points']} point "
        f"queries, {meta['connects']} connects, blob of {meta['blob_bytes']} bytes in "
        f"{meta['piece']}-byte pieces); {meta['runs']} run(s) of each workload per target, "
        "medians shown.")
    add(f"- Date: {meta['started']} to {meta['finished']}.")
    add(f"- Machine: {m['nproc']} cores, {m['cpu']}, {m['mem']} RAM; {m['os']}, kernel {m['kernel']}; "
        f"PostgreSQL server {m['server']} (throwaway cluster, 127.0.0.1 TCP, fsync off).")
    if meta.get("pinned") == "1":
        add("- Pinned (`--pin`): the server's processes on CPU 0, the benchmark programs on CPU 1, "
            "so the server's own work shows in the wall time.")
    add(f"- Load average (1/5/15 min) before: {meta['load_before']}; after: {meta['load_after']}.")
    loads = [float(meta[k].split()[0]) for k in ("load_before", "load_after")
             if meta.get(k, "").split()]
    if loads and max(loads) < 1.5:
        # Spread of each series: slowest minus fastest sample, over the median.
        spreads = []
        for (t, wl), rs in samples.items():
            secs = sorted(float(r[0]) for r in rs if r[0] not in (None, "", "FAIL"))
            if len(secs) > 1 and secs[len(secs) // 2] > 0:
                spreads.append(((secs[-1] - secs[0]) / secs[len(secs) // 2], t, wl))
        spread_text = ""
        if spreads:
            spreads.sort()
            wide = [f"{t} `{wl}` {v:.0%}" for v, t, wl in spreads if v > 0.3]
            spread_text = (f" Slowest minus fastest sample, over the median: {spreads[len(spreads) // 2][0]:.0%} "
                           "for the typical series" + (f"; wider: {', '.join(wide)}" if wide else "") + ".")
        add("- Noise: nobody else was loading the machine during this run (load average above), "
            "but the server shares the 2 cores with the client; the runs of each target are "
            "interleaved." + spread_text)
    else:
        add("- Noise: the machine has 2 cores shared by several people who compile while this "
            "runs, and the server runs on the same cores as the client. Treat differences under "
            "about 20% as noise; the runs of each target are interleaved so that load spreads "
            "evenly over them.")
    add("- Packages: " + "; ".join(m["versions"].splitlines()) + ".")
    add("")
    add("Targets run:")
    add("")
    add(f"- **Ours**: `{meta['module']}` through unixODBC — "
        + (f"**not available yet** ({ours_reason})." if ours_reason else "measured."))
    add("- **Peer**: Debian's odbc-postgresql, ANSI build `psqlodbca.so`, default settings "
        "(a black box through unixODBC). The ratios and targets use this one: like ours, it is an "
        "ANSI driver called with ANSI functions.")
    add("- **Peer-W**: the same package's Unicode build `psqlodbcw.so`, for reference.")
    add("- **libpq**: `bench/libpq_bench.c`, libpq alone. Its one whole-result fetch (`PQexec`) "
        "stands for both ODBC reads; `fetch_singlerow` is the same read in single-row mode.")
    add("")

    # ---- time table
    add("## Seconds (median)")
    add("")
    hdr = "| Workload | Rows | " + " | ".join(f"{label} (s)" for _, label in cols) + \
          " | Ours/Peer | Ours/libpq | Peer/libpq | Peer-W/libpq |"
    add(hdr)
    add("|" + "---|" * (hdr.count("|") - 1))
    results = {}
    for w, lw, _ in WORKLOADS:
        row = [f"`{w}`" if w != "fetch_singlerow" else "`fetch_singlerow` (libpq)",
               expected[w if w in expected else lw][1]]
        vals = {}
        for t, _ in cols:
            st = status(t)
            if w == "fetch_singlerow" and t != "libpq":
                row.append("")
                continue
            if st:
                row.append(st)
                continue
            secs, rss, fails, bad, _, cpu = cell(t, w)
            vals[t] = (secs, rss, cpu)
            txt = fmt_s(secs)
            if fails:
                txt += f" ({len(fails)} failed)"
            if bad:
                txt += " **checksum mismatch**"
            row.append(txt)
        results[w] = vals
        g = lambda t: vals.get(t, (None, None, None))[0]
        if w == "fetch_singlerow":
            row += ["", "", "", ""]
        else:
            row += [fmt_ratio(g("ours"), g("peer")), fmt_ratio(g("ours"), g("libpq")),
                    fmt_ratio(g("peer"), g("libpq")), fmt_ratio(g("peer-w"), g("libpq"))]
        add("| " + " | ".join(str(x) for x in row) + " |")
    add("")
    add("Ratios are time over time: below 1.00× the first one is faster.")
    add("")

    def target_cells(w, field, show):
        """The workload's name and, per target, its status or its median field shown by show."""
        row = [f"`{w}`"]
        for t, _ in cols:
            st = status(t)
            if w == "fetch_singlerow" and t != "libpq":
                row.append("")
            elif st:
                row.append(st)
            else:
                row.append(show(results[w].get(t, (None, None, None))[field]))
        return row

    # ---- memory
    add("## Peak memory (median of ru_maxrss, MB; each workload runs in its own process)")
    add("")
    hdr = "| Workload | " + " | ".join(label for _, label in cols) + " |"
    add(hdr)
    add("|" + "---|" * (hdr.count("|") - 1))
    for w, _, _ in WORKLOADS:
        row = target_cells(w, 1, lambda rss: "—" if rss is None else f"{rss / 1024:.1f}")
        add("| " + " | ".join(row) + " |")
    add("")

    # ---- server backend memory
    def backend_peak(t, w):
        rows = samples.get((t, workload_for(t, w)), [])
        vals = [int(r[5]) for r in rows if r[0] != "FAIL" and len(r) > 5 and r[5]]
        return max(vals) if vals else None

    if any(len(r) > 5 and r[5] for rs in samples.values() for r in rs):
        add("## Server backend peak (private anonymous memory, MB; largest sample)")
        add("")
        add("The largest `RssAnon` (the backend's own heap; shared buffers are not counted) that a "
            "backend of the benchmark's database showed while the workload ran, sampled every "
            "0.2 s.")
        add("")
        hdr = "| Workload | " + " | ".join(label for _, label in cols) + " |"
        add(hdr)
        add("|" + "---|" * (hdr.count("|") - 1))
        for w, _, _ in WORKLOADS:
            if not w.startswith("fetch"):
                continue
            row = [f"`{w}`"]
            for t, _ in cols:
                st = status(t)
                v = None if st else backend_peak(t, w)
                row.append(st or ("—" if v is None else f"{v / 1024:.1f}"))
            add("| " + " | ".join(row) + " |")
        add("")

    # ---- client CPU
    add("## Client CPU seconds (median, user + system of the timed section)")
    add("")
    add("What the client process itself spent, the driver's own work included; the rest of the wall "
        "time is the server's work and waiting on the network. Less sensitive to other users' load "
        "than the wall time.")
    add("")
    hdr = "| Workload | " + " | ".join(label for _, label in cols) + " | Ours/Peer |"
    add(hdr)
    add("|" + "---|" * (hdr.count("|") - 1))
    for w, _, _ in WORKLOADS:
        row = target_cells(w, 2, fmt_s)
        oc = results[w].get("ours", (None, None, None))[2]
        pc = results[w].get("peer", (None, None, None))[2]
        row.append("" if w == "fetch_singlerow" else fmt_ratio(oc, pc))
        add("| " + " | ".join(row) + " |")
    add("")

    # ---- checksums
    add("## Checksums")
    add("")
    add("Expected values come from the generator (`bench/bench_common.h`) and, for the inserts, "
        "from the server's digest of the same rows of `bench_rows`. Every sample of every target is "
        "compared with them, so the drivers are also checked against each other.")
    add("")
    add("| Workload | Expected | Result |")
    add("|---|---|---|")
    mismatches = 0
    for w, lw, _ in WORKLOADS:
        exp = expected[w if w in expected else lw][0]
        notes = []
        for t, label in cols:
            if status(t) or (w == "fetch_singlerow" and t != "libpq"):
                continue
            if t == "libpq" and w == "fetch_getdata":
                continue
            _, _, fails, bad, ok, _ = cell(t, w)
            if bad:
                mismatches += 1
                notes.append(f"**MISMATCH {label}: {', '.join(bad)}**")
            if fails:
                notes.append(f"{label}: {len(fails)} failed run(s): {fails[0][2][:200]}")
            if not ok and not fails:
                notes.append(f"{label}: no samples")
        add(f"| `{w}` | `{exp}` | {'; '.join(notes) if notes else 'all samples agree'} |")
    add("")
    if mismatches:
        add(f"**{mismatches} workload/target pair(s) read values that differ from the expected ones.**")
        add("")

    # ---- targets
    add("## Targets for our driver")
    add("")
    get = lambda w, t, i=0: results.get(w, {}).get(t, (None, None, None))[i]
    ours_ok = "ours" in targets_run and not ours_reason

    def verdict(value, limit, what="ratio"):
        if not ours_ok or value is None:
            return "not measured yet", "—"
        shown = f"{value:.2f}×" if what == "ratio" else f"{value:.1f} MB"
        return ("met" if value <= limit else "missed"), shown

    def ratio_w(w1, w2, t="ours"):
        x, y = get(w1, t), get(w2, t)
        return None if x is None or y is None or y == 0 else x / y

    def ratio(w, a, b, lw=None):
        x, y = get(w, a), get(w, b)
        return None if x is None or y is None or y == 0 else x / y

    rows_t = [
        ("Fetch (bound) at least 1.25× faster than the peer", "Ours/Peer ≤ 0.80",
         verdict(ratio("fetch_bound", "ours", "peer"), 0.8)),
        ("Fetch (SQLGetData) at least 1.25× faster than the peer", "Ours/Peer ≤ 0.80",
         verdict(ratio("fetch_getdata", "ours", "peer"), 0.8)),
        ("Insert at least 1.25× faster than the peer", "Ours/Peer ≤ 0.80",
         verdict(ratio("insert", "ours", "peer"), 0.8)),
        ("Fetch (bound) within 1.5× of libpq", "Ours/libpq ≤ 1.50",
         verdict(ratio("fetch_bound", "ours", "libpq"), 1.5)),
        ("Fetch (SQLGetData) within 1.5× of libpq", "Ours/libpq ≤ 1.50",
         verdict(ratio("fetch_getdata", "ours", "libpq"), 1.5)),
        ("Blob no slower than the peer", "Ours/Peer ≤ 1.00", verdict(ratio("blob", "ours", "peer"), 1.0)),
        ("Point queries within 1.2× of the peer", "Ours/Peer ≤ 1.20",
         verdict(ratio("point_select", "ours", "peer"), 1.2)),
        ("Connect (with the pool) at least 5× faster than the peer", "Ours/Peer ≤ 0.20",
         verdict(ratio("connect", "ours", "peer"), 0.2)),
    ]
    peer_rss = get("fetch_bound", "peer", 1)
    ours_rss = get("fetch_bound", "ours", 1)
    mem_v = ("not measured yet", "—")
    if ours_ok and ours_rss is not None and peer_rss is not None:
        mem_v = ("met" if ours_rss <= peer_rss else "missed", f"{ours_rss / 1024:.1f} MB vs {peer_rss / 1024:.1f} MB")
    rows_t.append(("Peak memory on fetch no higher than the peer's", "Ours ≤ Peer", mem_v))
    for w in ("fetch_bound", "fetch_bound_txn", "fetch_bound_10x"):
        rss = get(w, "ours", 1)
        if w in results:
            rows_t.append((f"Client peak memory on `{w}` at most 64 MiB", "ru_maxrss ≤ 64 MiB",
                           verdict(None if rss is None else rss / 1024, 64, "mb")))
    if "fetch_bound_txn" in results:
        rows_t.append(("Autocommit off within 1.1× of autocommit on", "txn/autocommit ≤ 1.10",
                       verdict(ratio_w("fetch_bound_txn", "fetch_bound"), 1.1)))
    add("| Target | Measure | Now | Where it stands |")
    add("|---|---|---|---|")
    for name, measure, (state, shown) in rows_t:
        add(f"| {name} | {measure} | {shown} | {state} |")
    add("")
    pr = peer_rss
    add("Reference points the targets were set against (the peer about 3× libpq on fetch, 2× on "
        "insert, about 270 MB on the million-row fetch); measured here: peer/libpq on fetch "
        f"{fmt_ratio(get('fetch_bound', 'peer'), get('fetch_bound', 'libpq'))}, on insert "
        f"{fmt_ratio(get('insert', 'peer'), get('insert', 'libpq'))}, peer peak memory on fetch "
        + ("—" if pr is None else f"{pr / 1024:.0f} MB")
        + (" (quick mode: a tenth of the rows)." if mode == "quick" else "."))
    add("")

    # ---- profile
    add("## Profile of the worst ratio")
    add("")
    prof = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PROFILE.md")
    if os.path.exists(prof):
        with open(prof) as f:
            add(f.read().strip())
    else:
        add("Not profiled yet: our driver cannot run the benchmark yet.")
    add("")

    # ---- server settings measured by hand
    settings = os.path.join(os.path.dirname(os.path.abspath(__file__)), "SETTINGS.md")
    if os.path.exists(settings):
        add("## Server settings of the extension")
        add("")
        with open(settings) as f:
            add(f.read().strip())
        add("")

    # ---- commands
    add("## Commands")
    add("")
    add("```sh")
    add(meta["cmdline"])
    add("```")
    add("")
    add("It builds `bench/out/odbc_bench` and `bench/out/libpq_bench` (`make -C bench`), starts the "
        "throwaway cluster (`scripts/pg-cluster.sh start`), fills the database "
        f"`{meta['db']}` with `bench/setup.sql` when its sizes differ, writes the unixODBC "
        "configuration to `bench/out/odbc` (`ODBCSYSINI`), and runs, for each run, each workload "
        "and each target in turn (the environment of `scripts/pg-cluster.sh env` supplies "
        "host, port, user and password to libpq):")
    add("")
    add("```sh")
    add('eval "$(scripts/pg-cluster.sh env)"; export PGDATABASE=' + meta["db"])
    add("export ODBCSYSINI=bench/out/odbc ODBCINSTINI=odbcinst.ini ODBCINI=bench/out/odbc/user-odbc.ini")
    seen = []
    if args.commands and os.path.exists(args.commands):
        with open(args.commands) as f:
            for line in f:
                t, c = line.rstrip("\n").split("\t", 1)
                c = c.replace(os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + "/", "")
                if c not in seen:
                    seen.append(c)
    for c in seen:
        add(c)
    add("```")
    add("")

    # ---- samples
    add("<details><summary>All samples (seconds)</summary>")
    add("")
    add("| Target | Workload | Samples |")
    add("|---|---|---|")
    for (t, wl), rs in sorted(samples.items()):
        add(f"| {t} | {wl} | " + ", ".join("FAIL" if r[0] == "FAIL" else f"{float(r[0]):.4f}" for r in rs) + " |")
    add("")
    add("</details>")
    add("")

    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
