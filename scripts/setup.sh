#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing (with
# sudo when not root), then configures and builds Manova.
# Usage: scripts/setup.sh [target...]
#   no target: everything (the tool, the simulator, manovactl, the tests, the
#   benchmarks and the fuzz replays); targets: only those and what they need,
#   e.g. scripts/setup.sh manova manova-sim
# Environment:
#   MANOVA_BUILD_DIR   the build folder (default ./build)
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
build=${MANOVA_BUILD_DIR:-$root/build}
jobs=${MANOVA_JOBS:-$(nproc)}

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

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
# shellcheck disable=SC2086 # MANOVA_CMAKE_ARGS holds several arguments
cmake -S "$root" -B "$build" "${generator[@]}" \
    -DCMAKE_BUILD_TYPE="${MANOVA_BUILD_TYPE:-RelWithDebInfo}" ${MANOVA_CMAKE_ARGS:-}
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$build" -j "$jobs" "${targets[@]}"
