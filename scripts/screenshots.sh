#!/usr/bin/env bash
# Regenerates the README pictures in docs/img from the running program, drawn
# on an X server (xvfb-run, Qt's xcb platform) with the fonts that setup.sh
# installs: the main window with live frames from the simulator, each dialog
# after its Load, and a whole 1366 x 768 screen, on which the window scrolls.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/qt.sh"
build=${MANOVA_BUILD_DIR:-$(manova_dir build)}
"$root/scripts/setup.sh"
work=$(mktemp -d)
"$build/sim/manova-sim" --port 0 > "$work/sim.out" &
simpid=$!
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q 'listening on' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on .*:\([0-9]*\).*/\1/p' "$work/sim.out" | head -1)

# Runs the screenshot tool on a virtual screen of the given size.
shots() {
    local size=$1
    shift
    QT_QPA_PLATFORM=xcb QT_LOGGING_RULES='*.debug=false' \
        xvfb-run -a -s "-screen 0 ${size}x24" \
        "$build/tools/screenshots/manova-screenshots" --host 127.0.0.1 --port "$port" "$@"
}
shots 1600x1000 --out "$root/docs/img"
shots 1366x768 --out "$work/small" --window-only --screen "$root/docs/img/small-screen.png"
