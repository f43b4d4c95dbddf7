#!/usr/bin/env bash
# Builds and runs the benchmarks against the simulator: image exchange
# (CmdClient beside a raw client), records export (the window's and manovactl's
# CSV export against one floor), the records store's sync (SQLite and a
# throwaway PostgreSQL server, against the export's floor and the store's
# own), live preview and user list, and the window
# under floods from a hostile terminal, and a log's memory under long floods.
# Figures are printed, never asserted. Usage: scripts/bench.sh [--short]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MANOVA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" > /dev/null
for b in bench_link bench_records bench_store bench_ui bench_flood bench_logmemory; do
    echo "== $b $*"
    QT_QPA_PLATFORM=offscreen "$build/bench/$b" "$@" 2>&1 | grep -v -E 'XDG_RUNTIME_DIR|^manova\.'
done
