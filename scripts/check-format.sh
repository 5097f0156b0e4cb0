#!/usr/bin/env bash
# Checks that the C++ code of src/ and tests/ is formatted as .clang-format says. Lists the files
# that are not and exits 1; `clang-format -i FILE` formats one.
set -uo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(find src tests -name '*.cpp' -o -name '*.h' | sort)
status=0
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" 2>/dev/null >/dev/null || {
        echo "not formatted: $file"
        status=1
    }
done
[ $status -eq 0 ] && echo "clang-format: ${#files[@]} files formatted"
exit $status
