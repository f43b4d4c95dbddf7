#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds
# Manova into ./build (or $MANOVA_BUILD_DIR). Sourced by demo.sh and test.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MANOVA_BUILD_DIR:-$root/build}

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/packages.txt")
missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null ||
        { $sudo apt-get update -q </dev/null && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null; }
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${MANOVA_BUILD_TYPE:-RelWithDebInfo} ${MANOVA_CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"
