#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
# MANOVA_JOBS lowers the parallelism of the build and of the tests (default:
# nproc); MANOVA_BUILD_DIR names the build folder (default ./build);
# MANOVA_QT=6 builds with Qt 6 (default folder ./build-qt6).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/qt.sh"
build=${MANOVA_BUILD_DIR:-$(manova_dir build)}
"$root/scripts/setup.sh"
ctest --test-dir "$build" --output-on-failure -j "${MANOVA_JOBS:-$(nproc)}" "$@"
