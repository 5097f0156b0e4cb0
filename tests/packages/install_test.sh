#!/usr/bin/env bash
# Installs the Debian packages of build/packages/ into a fresh root and uses them there:
# unixODBC lists the registered driver, CREATE EXTENSION works in a new database, isql connects
# through a data source added with hvquill-setup, and purging leaves no driver entry and none of
# the packages' files. The fresh root is a copy-on-write copy of this machine's root (an overlay
# in a private mount namespace, from which the hvquill files a development install left are
# removed first), so nothing done here reaches the real system. Needs root.
#   tests/packages/install_test.sh       (builds the packages first when there are none)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
script=$repo/tests/packages/install_test.sh

case "${1:-}" in
"")
    [ "$(id -u)" = 0 ] || { echo "the package test needs root" >&2; exit 1; }
    ls build/packages/*.deb >/dev/null 2>&1 || bash scripts/build-packages.sh
    status=0
    if unshare --mount --propagation private true 2>/dev/null; then
        unshare --mount --propagation private bash "$script" overlay || status=$?
    else
        status=99
    fi
    [ "$status" = 99 ] || exit "$status"
    # No copy-on-write root here (a container without mount rights): the machine itself is the
    # fresh root, as on a dedicated CI machine; the development extension is put back after.
    echo "no private copy of the root can be made here: installing into this machine" >&2
    status=0
    bash "$script" inside || status=$?
    bash scripts/build-extension.sh >/dev/null || status=1
    exit "$status"
    ;;
overlay)
    # In the private mount namespace: the copy of the root, with the kernel file systems and the
    # source tree inside it.
    top=$(mktemp -d /tmp/quill-pkgroot-XXXXXX)
    trap 'umount -R "$top" 2>/dev/null; rmdir "$top" 2>/dev/null || true' EXIT
    # 99: this machine cannot make the copy.
    mount -t tmpfs tmpfs "$top" || exit 99
    mkdir -p "$top/upper" "$top/work" "$top/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$top/root" ||
        exit 99
    new=$top/root
    mount -t proc proc "$new/proc"
    mount --rbind /dev "$new/dev"
    mount --rbind /sys "$new/sys"
    mount -t tmpfs tmpfs "$new/tmp"
    mkdir -p "$new$repo"
    mount --bind "$repo" "$new$repo"
    mkdir -p "$new/tmp/packages"
    cp build/packages/*.deb "$new/tmp/packages/"
    chroot "$new" bash "$script" inside
    exit $?
    ;;
inside) ;;
*)
    echo "usage: $0" >&2
    exit 2
    ;;
esac

# ---- In the fresh root ----
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
export QUILL_PG_DIR=/tmp/pkg-pg QUILL_PG_PORT=${QUILL_PKG_PG_PORT:-$((${QUILL_PG_PORT:-54339} + 1000))}
cleanup() { "$repo/scripts/pg-cluster.sh" stop >/dev/null 2>&1 || true; }
trap cleanup EXIT
unset ODBCSYSINI ODBCINSTINI ODBCINI
export HOME=/tmp/home
mkdir -p "$HOME"

# A fresh root has no hvquill: remove what a development install put into this copy.
rm -rf /usr/lib/postgresql/15/lib/hvquill.so /usr/lib/postgresql/15/lib/bitcode/hvquill* \
    /usr/share/postgresql/15/extension/hvquill* /etc/hvquill.ini /etc/hvquill.ini.lock
odbcinst -u -d -n "Velquor Quillbase" >/dev/null 2>&1 || true

dpkg -i /tmp/packages/*.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i: $(cat /tmp/dpkg.log)"
drivers=$(odbcinst -q -d)
grep -qx '\[Velquor Quillbase\]' <<<"$drivers" || fail "odbcinst does not list the driver: $drivers"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
entry=$(odbcinst -q -d -n "Velquor Quillbase")
grep -qx "Driver=/usr/lib/$multiarch/odbc/hvquill.so" <<<"$entry" || fail "driver entry: $entry"
command -v hvquill-setup >/dev/null || fail "hvquill-setup is not installed"

# The cluster creates the extension in its database; a new database gets it too.
"$repo/scripts/pg-cluster.sh" start >/dev/null
eval "$("$repo/scripts/pg-cluster.sh" env)"
admin() { psql -X -q -v ON_ERROR_STOP=1 -h "$QUILL_PG_DIR/socket" -U postgres "$@"; }
admin -d postgres -c "CREATE DATABASE pkg_fresh OWNER $PGUSER" >/dev/null
admin -d pkg_fresh -c "CREATE EXTENSION hvquill" >/dev/null || fail "CREATE EXTENSION in a new database"

hvquill-setup add pkgtest "Servername=$PGHOST" "Port=$PGPORT" "Database=pkg_fresh" \
    "Username=$PGUSER" "Password=$PGPASSWORD"
out=$(echo "SELECT 'from the installed packages' AS greeting" | isql -b -v pkgtest 2>&1) ||
    fail "isql: $out"
grep -q "from the installed packages" <<<"$out" || fail "isql: $out"
"$repo/scripts/pg-cluster.sh" stop >/dev/null

# Upgrading (installing the same packages again) keeps the data source and the registration.
dpkg -i /tmp/packages/*.deb >/tmp/dpkg.log 2>&1 || fail "dpkg -i again: $(cat /tmp/dpkg.log)"
odbcinst -q -s -n pkgtest | grep -qx "Database=pkg_fresh" ||
    fail "the data source did not survive the upgrade"
odbcinst -q -d | grep -qx '\[Velquor Quillbase\]' || fail "not registered after the upgrade"

hvquill-setup remove pkgtest

files=$(dpkg -L hvquill-odbc postgresql-15-hvquill | while read -r f; do
    if [ -f "$f" ]; then echo "$f"; fi
done)
[ -n "$files" ] || fail "dpkg lists no files of the packages"
dpkg --purge hvquill-odbc postgresql-15-hvquill >/tmp/dpkg.log 2>&1 || fail "purge: $(cat /tmp/dpkg.log)"
drivers=$(odbcinst -q -d 2>/dev/null || true)
grep -q 'Velquor Quillbase' <<<"$drivers" && fail "the driver is still registered: $drivers"
grep -q 'Velquor Quillbase' /etc/odbcinst.ini 2>/dev/null && fail "odbcinst.ini still names the driver"
left=$(while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done <<<"$files")
[ -z "$left" ] || fail "purging left files behind: $left"
[ ! -e /etc/hvquill.ini ] || fail "purging left /etc/hvquill.ini behind"
echo "packages: installed, used and purged as expected"
