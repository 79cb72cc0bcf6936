#!/bin/sh
# Installs the Debian packages voxeld needs to build, run and test.
# Quick and quiet when everything is already there; otherwise refreshes the
# package lists once (a fresh machine has none) and installs what is missing.
set -eu

PACKAGES="make g++ cmake pkg-config libenet-dev liblua5.1-0-dev zlib1g-dev libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "install-deps: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
