#!/usr/bin/env bash
# Configures and builds the driver and its tests.
#   scripts/build.sh            -> build/        (optimised, with debug information)
#   scripts/build.sh sanitize   -> build-asan/   (AddressSanitizer and UndefinedBehaviorSanitizer)
#   scripts/build.sh tsan       -> build-tsan/   (ThreadSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
    sanitize) dir=build-asan; flags=(-DQUILL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    tsan) dir=build-tsan; flags=(-DQUILL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    "") dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    *) echo "usage: $0 [sanitize|tsan]" >&2; exit 2 ;;
esac

# QUILL_WERROR=ON in the environment makes warnings errors (CI sets it through test-all.sh).
flags+=(-DQUILL_WERROR="${QUILL_WERROR:-OFF}")
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
