#!/usr/bin/env python3
"""Fails when a source file includes a file of a higher layer, or when libpq's header is included
outside src/protocol.

The layers, lowest first. A file may include files of its own layer and of the layers below it.
The functions behind the exports (every *_api file, whatever its folder) sit on top with the
boundary they run through, and the data-source setup front ends above them: a subsystem's body
never reaches up to them.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"

# (layer, [path patterns relative to src/]); the first layer whose pattern matches a file wins,
# so the top layer is tried first.
LAYERS = [
    ("platform", ["platform/*"]),
    ("driver/text", ["driver/text/*"]),
    ("types", ["types/*"]),
    ("driver frame", ["driver/handles.*", "driver/trace_log.*", "driver/diagnostics.*",
                      "driver/driver_settings.*", "driver/library.*"]),
    ("protocol", ["protocol/*"]),
    ("setup", ["setup/*"]),
    ("connection", ["connection/*"]),
    ("statement", ["statement/*"]),
    ("catalog", ["catalog/*"]),
    ("boundary", ["*_api.*", "driver/boundary.h", "driver/export_policies.h"]),
    # The data-source setup: ConfigDSN, its dialogs and the setup command, which test a
    # connection through the driver's own functions.
    ("setup front ends", ["setup/config_dsn.*", "setup/setup_dialog*", "setup/connection_test.*",
                          "setup/command/*", "setup/gtk/*"]),
    ("exports", ["driver/exports/*"]),
]
ORDER = {name: rank for rank, (name, _) in enumerate(LAYERS)}
TOP_FIRST = sorted(LAYERS, key=lambda layer: -ORDER[layer[0]])

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_of(relative):
    path = pathlib.PurePosixPath(relative)
    for name, patterns in TOP_FIRST:
        for pattern in patterns:
            if path.match(pattern) and (pattern.startswith("*") or
                                        str(path.parent) == str(pathlib.PurePosixPath(pattern).parent)):
                return name
    return None


def main():
    faults = []
    files = sorted(p for p in SRC.rglob("*") if p.suffix in (".h", ".cpp", ".c"))
    for file in files:
        relative = file.relative_to(SRC).as_posix()
        own = layer_of(relative)
        if own is None:
            faults.append(f"{relative}: in no layer; add its folder to scripts/check-includes.py")
            continue
        for bracket, name in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            if name == "libpq-fe.h" and not relative.startswith("protocol/"):
                faults.append(f"{relative}: includes libpq-fe.h, which only src/protocol may use")
            if bracket != '"' or not (SRC / name).is_file():
                continue
            target = layer_of(name)
            if target is not None and ORDER[target] > ORDER[own]:
                faults.append(f"{relative} ({own}) includes {name} ({target}), a higher layer")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"include check: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"include check: {len(files)} files, every include goes down or sideways")
    return 0


if __name__ == "__main__":
    sys.exit(main())
