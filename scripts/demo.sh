#!/usr/bin/env bash
# Installs what is missing, builds the tool and the simulator (nothing else:
# scripts/test.sh builds the tests), and starts Manova beside the bundled
# terminal simulator (listening on 127.0.0.1:20086). Closing the window stops both.
# MANOVA_JOBS lowers the build's parallelism (default: nproc); MANOVA_BUILD_DIR
# names the build folder (default ./build; one configured earlier is reused).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MANOVA_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" manova manova-sim
# Captures and remote enrollment are saved into these folders beside the program.
mkdir -p "$build/app/img" "$build/app/remote"

sim="$build/sim/manova-sim"
if [ -x "$sim" ]; then
    "$sim" --listen 127.0.0.1 --port "${MANOVA_SIM_PORT:-20086}" &
    simpid=$!
    trap 'kill $simpid 2>/dev/null || true' EXIT
    echo "Terminal simulator started: in the window type IP 127.0.0.1, port ${MANOVA_SIM_PORT:-20086}, then Connect."
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found; running the window under a virtual X server (xvfb-run)."
    xvfb-run -a "$build/app/manova"
else
    "$build/app/manova"
fi
