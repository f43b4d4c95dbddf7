#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing (with
# sudo when not root), then configures and builds Manova. For the Qt 6 build
# (MANOVA_QT=6) the Qt 5 packages of that list (names with qt…5: qtbase5-dev,
# libqt5svg5) are left out and scripts/packages-qt6.txt is installed as well.
# Usage: scripts/setup.sh [target...]
#   no target: everything (the tool, the simulator, manovactl, the tests, the
#   benchmarks and the fuzz replays); targets: only those and what they need,
#   e.g. scripts/setup.sh manova manova-sim
# Environment:
#   MANOVA_QT          the Qt major version of a new build folder: 5 (default)
#                      or 6, passed to CMake as -DMANOVA_QT; a folder configured
#                      earlier keeps its own unless MANOVA_QT is set
#   MANOVA_BUILD_DIR   the build folder (default ./build, with MANOVA_QT=6 ./build-qt6)
#   MANOVA_BUILD_TYPE  CMake build type of a new build folder (default RelWithDebInfo)
#   MANOVA_CMAKE_ARGS  further CMake arguments, split at spaces,
#                      e.g. "-DMANOVA_SANITIZE=ON"
#   MANOVA_JOBS        parallel build jobs (default: the number of processors, nproc);
#                      lower it on a busy or small machine, e.g. MANOVA_JOBS=2
# A build folder configured earlier is reused with its own generator; a new
# one is configured with Ninja.
# Run, never sourced, as the first step of scripts/test.sh (and through it of
# scripts/sanitize.sh and .ci/run), scripts/demo.sh (manova manova-sim),
# scripts/bench.sh, scripts/fuzz.sh (clang, -DMANOVA_FUZZ=ON) and
# scripts/screenshots.sh; or by hand for a first build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/qt.sh"
build=${MANOVA_BUILD_DIR:-$(manova_dir build)}
jobs=${MANOVA_JOBS:-$(nproc)}
if [ -z "${MANOVA_QT:-}" ] && [ -f "$build/CMakeCache.txt" ]; then
    manova_qt=$(sed -n 's/^MANOVA_QT:[A-Z]*=//p' "$build/CMakeCache.txt")
    manova_qt=${manova_qt:-5}
fi

if [ "$manova_qt" = 5 ]; then
    mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$root/scripts/packages.txt")
else
    mapfile -t wanted < <(cat "$root/scripts/packages.txt" "$root/scripts/packages-qt6.txt" |
        grep -v -E '^\s*(#|$)' | grep -v -E 'qt[a-z]*5')
fi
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
    # The tests need only promtool from the prometheus package; the server
    # that the package enables (port 9090, every interface) is stopped and
    # disabled again where this script installed it.
    if [[ " ${missing[*]} " == *" prometheus "* ]] && command -v systemctl >/dev/null &&
        [ -d /run/systemd/system ]; then
        $sudo systemctl disable --now prometheus.service </dev/null || true
    fi
fi

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
# shellcheck disable=SC2086 # MANOVA_CMAKE_ARGS holds several arguments
cmake -S "$root" -B "$build" "${generator[@]}" -DMANOVA_QT="$manova_qt" \
    -DCMAKE_BUILD_TYPE="${MANOVA_BUILD_TYPE:-RelWithDebInfo}" ${MANOVA_CMAKE_ARGS:-}
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j "$jobs" "${targets[@]}"
