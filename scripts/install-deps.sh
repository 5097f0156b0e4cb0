#!/usr/bin/env bash
# Installs what the project needs to build and test, from Debian's packages, and only what is
# missing. Safe to run again.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    libpq-dev postgresql-15 postgresql-server-dev-15
    unixodbc unixodbc-dev odbcinst
    googletest libgtest-dev
    python3 python3-pyodbc libdbd-odbc-perl php-cli php-odbc ruby ruby-odbc
    libgtk-3-dev xvfb xauth fonts-dejavu-core adwaita-icon-theme
    dpkg-dev lintian
    clang libclang-rt-14-dev clang-format
    pg-bsd-indent
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "All build and test dependencies are installed."
    exit 0
fi

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The Debian packaging would create and start a default cluster; the project never uses one.
if [ ! -e /etc/postgresql-common/createcluster.conf ] || ! grep -q '^create_main_cluster = false' /etc/postgresql-common/createcluster.conf; then
    $SUDO mkdir -p /etc/postgresql-common
    echo 'create_main_cluster = false' | $SUDO tee -a /etc/postgresql-common/createcluster.conf >/dev/null
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
