#!/usr/bin/env bash
# Captures a session against the simulator on loopback with tshark, then
# decodes the capture with the dissector and checks that every request and
# every reply carries the right command name, in order.
# Usage: test_dissector.sh <manova-sim> <capture_session> <manova.lua>
set -euo pipefail
sim=$1 session=$2 lua=$3
work=$(mktemp -d)
cleanup() { kill ${simpid:-} ${tspid:-} 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

"$sim" --listen 127.0.0.1 --port 0 > "$work/sim.out" &
simpid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/.*listening on .*:\([0-9]*\).*/\1/p' "$work/sim.out" | head -1)
[ -n "$port" ] || { echo "simulator did not start"; exit 1; }

# Nothing need listen on the marker port: a connection attempt is enough.
marker=1

# One capture of one session, decoded and compared; 0 on a match, 77 when
# loopback cannot be captured here, 1 otherwise.
attempt() {
    rm -f "$work"/cap.pcapng "$work"/tshark.* "$work"/sent.txt "$work"/decoded.txt
    # -P -l: a line per packet as it is captured, so the test can see when the
    # capture really runs ("Capturing on" comes before it does).
    tshark -P -l -i lo -f "tcp port $port or tcp port $marker" -w "$work/cap.pcapng" > "$work/tshark.out" 2> "$work/tshark.err" &
    tspid=$!
    for _ in $(seq 100); do grep -q 'Capturing on' "$work/tshark.err" 2>/dev/null && break; sleep 0.05; done
    if ! grep -q 'Capturing on' "$work/tshark.err"; then
        echo "cannot capture on loopback here (needs root or dumpcap rights); skipped"
        cat "$work/tshark.err"
        return 77
    fi
    # Knock on the port (connect and close, no payload) until a packet shows.
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || true
        [ -s "$work/tshark.out" ] && break
        sleep 0.1
    done
    [ -s "$work/tshark.out" ] || { echo "the capture never saw a packet"; return 1; }

    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' "$session" "$port" > "$work/sent.txt"
    # A knock on the marker port after the session: its SYN goes out after
    # every frame of the session, so once the capture has printed it, it holds
    # the whole session. The bound only keeps a capture that dropped the SYN
    # from waiting for ever (the attempt then fails and is tried again).
    (exec 3<>"/dev/tcp/127.0.0.1/$marker") 2>/dev/null || true
    for _ in $(seq 1200); do
        grep -qE "[0-9]+ [^ ]+ $marker \[SYN\]" "$work/tshark.out" && break
        sleep 0.05
    done
    kill -INT $tspid; wait $tspid 2>/dev/null || true

    tshark -r "$work/cap.pcapng" -X lua_script:"$lua" -o "manova.port:$port" -Y manova \
        -T fields -e manova.direction -e manova.command -E occurrence=a -E separator=' ' > "$work/decoded.txt"

    # Every command sent appears once as a request, and every reply carries the
    # name of its request, in the same order. (Requests and replies need not
    # alternate: on a slow machine a reply can arrive after the next request.)
    sent=$(cat "$work/sent.txt")
    decoded=$(awk '{ n = NF / 2; for (i = 1; i <= n; i++) print $i, $(i + n) }' FS='[ ,]' "$work/decoded.txt")
    requests=$(echo "$decoded" | sed -n 's/^request //p')
    replies=$(echo "$decoded" | sed -n 's/^reply //p')
    if [ "$sent" != "$requests" ] || [ "$sent" != "$replies" ]; then
        echo "decoded frames differ from the session"
        echo "-- requests:"; diff <(echo "$sent") <(echo "$requests") || true
        echo "-- replies:"; diff <(echo "$sent") <(echo "$replies") || true
        return 1
    fi
    echo "dissector decoded $(echo "$decoded" | wc -l) frames with the right command names"
}

# A capture can lose packets on a loaded machine; a dissector fault repeats
# every time. Three attempts, and every mismatch is shown.
for try in 1 2 3; do
    rc=0
    attempt || rc=$?
    [ $rc -eq 1 ] || exit $rc
    echo "(attempt $try of 3 did not match)"
done
exit 1
