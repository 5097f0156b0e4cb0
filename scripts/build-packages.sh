#!/usr/bin/env bash
# Builds the Debian packages into build/packages/ and checks them with lintian:
#   hvquill-odbc           the driver, its setup module and hvquill-setup, registered with
#                          unixODBC by the package's scripts
#   postgresql-15-hvquill  the server extension
# The packages are built from a release build of their own (build/package-build) installed with
# DESTDIR, so the driver lands where unixODBC's drivers live (/usr/lib/<multiarch>/odbc).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

version=$(sed -n 's/^project(quillbase_odbc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
debversion="$version-1"
arch=$(dpkg --print-architecture)
out=$root/build/packages
work=$root/build/package-work
pg_config=/usr/lib/postgresql/15/bin/pg_config
rm -rf "$out" "$work"
mkdir -p "$out" "$work/debian"

# dpkg-shlibdeps reads the package list of a source tree; this one is only for it.
cat >"$work/debian/control" <<CONTROL
Source: quillbase-odbc

Package: hvquill-odbc
Architecture: any

Package: postgresql-15-hvquill
Architecture: any
CONTROL

# Removes what a package need not carry: symbols and build notes.
strip_binaries() {
    find "$1" -type f \( -name '*.so' -o -perm -u+x \) -print0 |
        while IFS= read -r -d '' file; do
            if file -b "$file" | grep -q ELF; then
                strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
            fi
        done
}

# The copyright file and the compressed changelog every Debian package carries.
add_docs() {
    local stage=$1 package=$2
    local doc=$stage/usr/share/doc/$package
    mkdir -p "$doc"
    install -m 644 packaging/copyright "$doc/copyright"
    sed -e "s/@PACKAGE@/$package/" -e "s/@VERSION@/$debversion/" packaging/changelog |
        gzip -9n >"$doc/changelog.Debian.gz"
}

# Writes DEBIAN/ (control with dependencies and size, maintainer scripts, md5sums) and builds
# the package.
finish_package() {
    local stage=$1 package=$2
    shift 2
    local shlibs
    shlibs=$(cd "$work" && dpkg-shlibdeps -O "$@" 2>/dev/null)
    local depends recommends
    depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$shlibs")
    recommends=$(sed -n 's/^shlibs:Recommends=//p' <<<"$shlibs")
    mkdir -p "$stage/DEBIAN"
    for script in postinst prerm postrm; do
        if [ -f "packaging/$package/$script" ]; then
            install -m 755 "packaging/$package/$script" "$stage/DEBIAN/$script"
        fi
    done
    (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
        sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    local size
    size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
    sed -e "s/@VERSION@/$debversion/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
        -e "s/@DEPENDS@/$depends/" -e "s/@RECOMMENDS@/$recommends/" \
        "packaging/$package/control" | grep -v '^Recommends: $' >"$stage/DEBIAN/control"
    find "$stage" -type d -exec chmod 755 {} +
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/${package}_${debversion}_${arch}.deb" >/dev/null
    echo "built $out/${package}_${debversion}_${arch}.deb"
}

# The driver.
# With Debian's hardening flags, as a package build of the archive would use. Fortified
# headers mark more results as unused than the plain build sees; those stay warnings here.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B build/package-build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_DOCDIR=share/doc/hvquill-odbc \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS -Wno-error=unused-result" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build build/package-build -j "$(nproc)" --target hvquill hvquill-setup hvquill-setup-gtk
stage=$work/hvquill-odbc
DESTDIR=$stage cmake --install build/package-build >/dev/null
strip_binaries "$stage"
gzip -9n "$stage/usr/share/man/man1/hvquill-setup.1"
add_docs "$stage" hvquill-odbc
drivers=$(find "$stage" -type d -name odbc -path '*/lib/*')
finish_package "$stage" hvquill-odbc -e"$drivers/hvquill.so" -e"$stage/usr/bin/hvquill-setup" \
    -dRecommends -e"$drivers/hvquill-setup-gtk.so"

# The server extension, built by PGXS in its own copy of server/ (and of include/, the wire
# header it shares with the driver) so the tree's build stays as it is.
stage=$work/postgresql-15-hvquill
cp -r server include "$work/"
make -s -C "$work/server" clean PG_CONFIG=$pg_config >/dev/null
make -s -C "$work/server" PG_CONFIG=$pg_config >/dev/null
make -s -C "$work/server" install DESTDIR="$stage" PG_CONFIG=$pg_config >/dev/null
strip_binaries "$stage"
add_docs "$stage" postgresql-15-hvquill
finish_package "$stage" postgresql-15-hvquill -e"$stage$($pg_config --pkglibdir)/hvquill.so"

if command -v lintian >/dev/null; then
    lintian --fail-on error "$out"/*.deb
else
    echo "lintian is not installed: the packages were not checked" >&2
    exit 1
fi
