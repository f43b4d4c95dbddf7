#!/usr/bin/env bash
# Installs what is missing, builds the tool and the simulator (nothing else:
# scripts/test.sh builds the tests), and starts Manova beside the bundled
# terminal simulator (listening on 127.0.0.1:20086, or a free port it names when
# that one is taken; MANOVA_SIM_PORT asks for another). Closing the window stops both.
# MANOVA_JOBS lowers the build's parallelism (default: nproc); MANOVA_BUILD_DIR
# names the build folder (default ./build; one configured earlier is reused);
# MANOVA_QT=6 builds with Qt 6 (default folder ./build-qt6).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/qt.sh"
build=${MANOVA_BUILD_DIR:-$(manova_dir build)}
"$root/scripts/setup.sh" manova manova-sim
# Captures and remote enrollment are saved into these folders beside the program.
mkdir -p "$build/app/img" "$build/app/remote"

sim="$build/sim/manova-sim"
simlog=$(mktemp)
simpid=""
trap 'rm -f "$simlog"; [ -z "$simpid" ] || kill "$simpid" 2>/dev/null || true' EXIT
# Starts the simulator on port $1 and waits for its "listening on" line;
# sets $listening to the port it listens on, empty when it could not listen.
start_sim() {
    listening=""
    : >"$simlog"
    "$sim" --listen 127.0.0.1 --port "$1" >"$simlog" 2>&1 &
    simpid=$!
    for _ in $(seq 100); do
        if grep -q '^listening on ' "$simlog"; then
            listening=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$simlog" | head -n 1)
            return
        fi
        kill -0 "$simpid" 2>/dev/null || break
        sleep 0.05
    done
    # Not listening in time: a simulator that is still starting is ended, so
    # that none is left behind.
    kill "$simpid" 2>/dev/null || true
    simpid=""
}
port=${MANOVA_SIM_PORT:-20086}
start_sim "$port"
if [ -z "$listening" ] && [ -z "${MANOVA_SIM_PORT:-}" ]; then
    # Another demo (or something else) holds the default port: a free one instead.
    echo "Port $port is taken (another demo running?); the simulator takes a free port."
    start_sim 0
fi
if [ -z "$listening" ]; then
    cat "$simlog" >&2
    echo "The terminal simulator could not listen on port $port; the window is not started." >&2
    exit 1
fi
echo "Terminal simulator started: in the window type IP 127.0.0.1, port $listening, then Connect."

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found; running the window under a virtual X server (xvfb-run)."
    xvfb-run -a "$build/app/manova"
else
    "$build/app/manova"
fi
