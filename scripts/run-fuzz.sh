#!/usr/bin/env bash
# Builds every fuzz target of tests/fuzz (one file per target, <name>_fuzz.cpp) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, then runs each for
# a share of a bounded time. Seeds come from tests/fuzz/corpus/<name>/ and a dictionary from
# tests/fuzz/<name>.dict when present; what the run learns stays in build-fuzz/corpus/<name>/.
# Exits non-zero when a target finds a crash, a leak or a broken check; the input is then in
# build-fuzz/artifacts/ and `build-fuzz/<name> <file>` replays it.
#   QUILL_FUZZ_SECONDS  total running time of all targets (default 40)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-fuzz
total=${QUILL_FUZZ_SECONDS:-40}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DQUILL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILL_WERROR="${QUILL_WERROR:-OFF}" >/dev/null
cmake --build "$dir" --target fuzz_targets -j "$(nproc)"

shopt -s nullglob
sources=(tests/fuzz/*_fuzz.cpp)
if [ ${#sources[@]} -eq 0 ]; then
    echo "no fuzz targets in tests/fuzz"
    exit 0
fi
seconds=$((total / ${#sources[@]}))
[ "$seconds" -ge 5 ] || seconds=5

mkdir -p "$dir/artifacts"
status=0
for source in "${sources[@]}"; do
    name=$(basename "$source" .cpp)
    corpus=("$dir/corpus/$name")
    mkdir -p "${corpus[0]}"
    [ -d "tests/fuzz/corpus/$name" ] && corpus+=("tests/fuzz/corpus/$name")
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$dir/artifacts/$name-")
    [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
    echo "==> fuzzing $name for ${seconds}s"
    if ! "$dir/$name" "${options[@]}" "${corpus[@]}" 2>"$dir/$name.log"; then
        tail -n 60 "$dir/$name.log"
        echo "!! $name failed; replay with: $dir/$name $dir/artifacts/$name-*"
        status=1
    else
        grep -E '^(stat::number_of_executed_units|Done)' "$dir/$name.log" || true
    fi
done
exit $status
