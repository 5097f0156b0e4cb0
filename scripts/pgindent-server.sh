#!/usr/bin/env bash
# Formats the server extension's C code (server/, its test programs included) as PostgreSQL
# formats its own: pg_bsd_indent (Debian's pg-bsd-indent, the version PostgreSQL 15 uses) with
# PostgreSQL's indent options, a list of typedef names taken from the debug information of the
# extension's objects and test programs (as PostgreSQL makes its own list) plus "bool", and a
# single space before the '*' of a function's return type.
#   scripts/pgindent-server.sh          rewrites the files that differ
#   scripts/pgindent-server.sh --check  shows the differences and exits 1 when there are any
# Builds the objects it reads the typedef names from (make -C server).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

PG_CONFIG=${PG_CONFIG:-/usr/lib/postgresql/15/bin/pg_config}
INDENT_OPTS=(-bad -bap -bbb -bc -bl -cli1 -cp33 -cdb -nce -d0 -di12 -nfc1 -i4 -l79 -lp -lpl
             -nip -npro -sac -tpg -ts4)

command -v pg_bsd_indent >/dev/null || { echo "pgindent-server: install pg-bsd-indent" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Typedef names: every typedef the compiler saw while building the extension and its tests.
make -s -C server PG_CONFIG="$PG_CONFIG" >/dev/null
for prog in server/test/*.c; do
    cc -std=c11 -g -c -I"$("$PG_CONFIG" --includedir)" -Iinclude -o "$work/$(basename "$prog" .c).o" "$prog"
done
{
    objdump --dwarf=info server/*.o "$work"/*.o |
        awk '/DW_TAG_typedef/ { getline; if ($0 ~ /DW_AT_name/) print $NF }'
    echo bool
} | sort -u > "$work/typedefs.list"

status=0
while IFS= read -r file; do
    copy="$work/src/$file"
    mkdir -p "$(dirname "$copy")"
    cp "$file" "$copy"
    # pg_bsd_indent writes its backup file next to the file it formats
    (cd "$(dirname "$copy")" &&
        pg_bsd_indent "${INDENT_OPTS[@]}" -U"$work/typedefs.list" "$(basename "$copy")")
    sed -i -E 's/^([A-Za-z_][^ \t]*)[ \t]+\*$/\1 */' "$copy"
    if ! cmp -s "$file" "$copy"; then
        if [ $check -eq 1 ]; then
            diff -u "$file" "$copy" | sed "1,2s|$work/src/||" || true
            status=1
        else
            cp "$copy" "$file"
            echo "formatted $file"
        fi
    fi
done < <(find server include -name '*.[ch]' | sort)
[ $status -eq 0 ] || echo "pgindent-server: the files above are not formatted; run scripts/pgindent-server.sh" >&2
exit $status
