#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan (with MANOVA_QT=6 ./build-asan-qt6) and runs it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/qt.sh"
export MANOVA_BUILD_DIR=$(manova_dir build-asan)
export MANOVA_BUILD_TYPE=Debug
export MANOVA_CMAKE_ARGS="-DMANOVA_SANITIZE=ON"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$root/scripts/test.sh" "$@"
