#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
# MANOVA_JOBS lowers the parallelism of the build and of the tests (default:
# nproc); MANOVA_BUILD_DIR names the build folder (default ./build).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MANOVA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j "${MANOVA_JOBS:-$(nproc)}" "$@"
