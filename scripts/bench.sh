#!/usr/bin/env bash
# Builds and runs the benchmarks against the simulator: image exchange
# (CmdClient beside a raw client), records export (the window's and manovactl's
# CSV export against one floor), the records store's sync (SQLite and a
# throwaway PostgreSQL server, against the export's floor and the store's
# own), a site of many terminals through manovactl --site (against one
# terminal alone and the store's floor), live preview and user list, and the window
# under floods from a hostile terminal, and a log's memory under long floods.
# Each benchmark runs in the Qt 5 build and then in the Qt 6 build, one after
# the other, so that their figures stand side by side in one run.
# Figures are printed, never asserted. Usage: scripts/bench.sh [--short]
# MANOVA_BENCH_QT picks the builds ("5 6" by default, "5" or "6" alone);
# MANOVA_BUILD_DIR names the Qt 5 build folder (default ./build) and
# MANOVA_BUILD_DIR_QT6 the Qt 6 one (default ./build-qt6).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
declare -A builds=([5]=${MANOVA_BUILD_DIR:-$root/build} [6]=${MANOVA_BUILD_DIR_QT6:-$root/build-qt6})
qts=${MANOVA_BENCH_QT:-5 6}
for qt in $qts; do
    MANOVA_QT=$qt MANOVA_BUILD_DIR=${builds[$qt]} "$root/scripts/setup.sh" > /dev/null
done
for b in bench_link bench_records bench_store bench_site bench_ui bench_flood bench_logmemory; do
    for qt in $qts; do
        echo "== $b (Qt $qt) $*"
        QT_QPA_PLATFORM=offscreen "${builds[$qt]}/bench/$b" "$@" 2>&1 | grep -v -E 'XDG_RUNTIME_DIR|^manova\.'
    done
done
