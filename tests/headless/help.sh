#!/bin/sh
# Every program a user runs answers --help with its usage on standard output
# and exit 0, without a display and before it opens anything.
# Arguments: the programs.
set -u
fail=0
errfile=$(mktemp)
for prog in "$@"; do
    name=$(basename "$prog")
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prog" --help 2>"$errfile")
    rc=$?
    err=$(cat "$errfile")
    if [ $rc -ne 0 ]; then
        echo "FAIL: $name --help exited $rc: $err"; fail=1; continue
    fi
    case "$out" in
    *Usage:*) ;;
    *) echo "FAIL: $name --help printed no usage on standard output"; fail=1 ;;
    esac
    if [ -n "$err" ]; then
        echo "FAIL: $name --help wrote on standard error: $err"; fail=1
    fi
done
rm -f /tmp/help.$$
exit $fail
