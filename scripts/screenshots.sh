#!/usr/bin/env bash
# Regenerates the README pictures in docs/img from the running program: the
# main window with live frames from the simulator, and each dialog after Load.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MANOVA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
work=$(mktemp -d)
"$build/sim/manova-sim" --port 0 > "$work/sim.out" &
simpid=$!
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q 'listening on' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on .*:\([0-9]*\).*/\1/p' "$work/sim.out" | head -1)
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
    "$build/tools/screenshots/manova-screenshots" --host 127.0.0.1 --port "$port" --out "$root/docs/img"
