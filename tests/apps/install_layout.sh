#!/usr/bin/env bash
# `cmake --install` with DESTDIR and a prefix puts the driver and its setup module together in the
# prefix's ODBC driver folder, the command in bin/ with its manual page, and the installed command
# registers the installed driver.
#   tests/apps/install_layout.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

DESTDIR=$root cmake --install "$build" --prefix /opt/quill >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
drivers=$root/opt/quill/$libdir/odbc
for file in "$drivers/hvquill.so" "$root/opt/quill/bin/hvquill-setup" \
    "$root/opt/quill/share/man/man1/hvquill-setup.1"; do
    [ -f "$file" ] || fail "$file is not installed; installed: $(cd "$root" && find . -type f)"
done
if [ -f "$build/hvquill-setup-gtk.so" ]; then
    [ -f "$drivers/hvquill-setup-gtk.so" ] || fail "the setup module is not beside the driver"
fi

export ODBCSYSINI=$root ODBCINSTINI=odbcinst.ini ODBCINI=$root/odbc.ini HOME=$root
"$root/opt/quill/bin/hvquill-setup" --driver "$drivers/hvquill.so" register >/dev/null
grep -qxF "Driver=$drivers/hvquill.so" "$root/odbcinst.ini" ||
    fail "registered: $(cat "$root/odbcinst.ini")"
echo "install layout as expected"
