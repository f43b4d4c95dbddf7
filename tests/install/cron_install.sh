#!/usr/bin/env bash
# The install as cron and systemd meet it: installs the build into a
# temporary DESTDIR (cmake --install --strip), checks the stripped programs,
# the manual page, the bash completion and the example site file, then runs
# every crontab line of README.md and the guides in docs/ as cron would: in a
# shell with nothing but cron's environment (HOME, PATH=/usr/bin:/bin,
# SHELL=/bin/sh), against simulators on 127.0.0.2 to 127.0.0.4, with the
# installed programs where a line names /usr/local/bin. Exit 77 (skipped) with the reason where it
# cannot run.
# Usage: cron_install.sh BUILD_DIR SOURCE_DIR SIMULATOR
set -euo pipefail

build=$1
source=$2
sim=$3
guides=("$source/README.md" "$source"/docs/*.md)

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cache=$build/CMakeCache.txt
if grep -qE '^MANOVA_(SANITIZE|FUZZ):BOOL=(ON|1|TRUE)' "$cache"; then
    skip "a sanitizer or fuzz build is not installed (its programs need the sanitizer's options)"
fi
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$cache")
[ "$prefix" = /usr/local ] ||
    skip "the recipes of the README and docs/ name /usr/local/bin; this build installs into $prefix"

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# ---- the install ----
if ! DESTDIR=$tmp/root cmake --install "$build" --strip >"$tmp/install.log" 2>&1; then
    if grep -q "cannot find" "$tmp/install.log"; then
        skip "the build is partial (build every target first): $(grep -m1 'cannot find' "$tmp/install.log")"
    fi
    cat "$tmp/install.log" >&2
    fail "cmake --install failed"
fi
root=$tmp/root$prefix
bin=$root/bin
for p in manova manovactl manova-sim manova-access-code; do
    [ -x "$bin/$p" ] || fail "$bin/$p is not installed"
    # Stripped: no symbol table and no debug sections.
    if readelf -S "$bin/$p" | grep -qE '\.symtab|\.debug_info'; then
        fail "$p is installed with its symbols (cmake --install --strip)"
    fi
done

man=$root/share/man/man1/manovactl.1
[ -f "$man" ] || fail "no manual page at $man"
grep -q '^\.TH MANOVACTL 1' "$man" || fail "$man is not a manual page"
grep -q 'records delete' "$man" || fail "$man lacks a command of the table"
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $man: $warnings"
fi

completion=$root/share/bash-completion/completions/manovactl
[ -f "$completion" ] || fail "no bash completion at $completion"
got=$(bash -c 'source "$1"; COMP_WORDS=(manovactl records sy); COMP_CWORD=2; _manovactl
    echo "${COMPREPLY[*]}"' sh "$completion")
[ "$got" = sync ] || fail "the completion of 'records sy' is '$got', not 'sync'"

example=$root/share/doc/Manova/examples/site.ini
[ -f "$example" ] || fail "no example site file at $example"

# ---- three simulators and a site file made from the example ----
ports=()
for n in 2 3 4; do
    "$sim" --listen "127.0.0.$n" --port 0 --serial "CRONSITE$n" --records-per-month 5 \
        >"$tmp/sim$n.out" 2>"$tmp/sim$n.err" &
    pids+=($!)
done
for n in 2 3 4; do
    # Waits for the listening line (a loaded machine may take a while).
    for _ in $(seq 600); do
        grep -q '^listening on ' "$tmp/sim$n.out" && break
        sleep 0.1
    done
    port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$tmp/sim$n.out")
    [ -n "$port" ] || fail "simulator on 127.0.0.$n did not start: $(cat "$tmp/sim$n.err")"
    ports+=("$port")
done
# Every host= of the example becomes one simulator; its port= goes.
awk -v p="${ports[*]}" 'BEGIN { split(p, port, " ") }
    /^host=/ { n++; print "host=127.0.0." (n + 1); print "port=" port[n]; next }
    /^port=/ { next }
    { print }' "$example" >"$tmp/site.ini"
[ "$(grep -c '^host=' "$tmp/site.ini")" = 3 ] || fail "the example site file does not name three terminals"

# ---- the guides' crontab lines, as cron runs them ----
mapfile -t lines < <(grep -hE '^ {4,}[0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+ [0-9*/,-]+ ' "${guides[@]}")
[ ${#lines[@]} -gt 0 ] || fail "README.md and docs/*.md hold no crontab line"
home=$tmp/home
mkdir -p "$home"
for line in "${lines[@]}"; do
    command=$(echo "$line" | sed -E 's/^ +([^ ]+ +){5}//')
    program=${command%% *}
    # cron's PATH is /usr/bin:/bin: a program elsewhere is named by its full path.
    case $program in
    /*) ;;
    *) PATH=/usr/bin:/bin command -v "$program" >/dev/null ||
        fail "cron's PATH (/usr/bin:/bin) does not find $program: $line" ;;
    esac
    # cron ends the command at a % that is not escaped.
    case $command in *%*) fail "a % in a crontab line ends its command there: $line" ;; esac
    run=${command//\/usr\/local\/bin\//$bin/}
    run=${run//--host 192.168.31.5/--host 127.0.0.2 --port ${ports[0]}}
    run=${run//\/etc\/manova\/site.ini/$tmp/site.ini}
    if ! env -i HOME="$home" LOGNAME=cron PATH=/usr/bin:/bin SHELL=/bin/sh /bin/sh -c "$run" \
        >"$tmp/cron.out" 2>"$tmp/cron.err"; then
        fail "the crontab line failed: $line (as run: $run)
$(cat "$tmp/cron.out" "$tmp/cron.err" "$home"/*.log 2>/dev/null)"
    fi
    echo "ran from cron's environment: $line"
done
[ -f "$home/.local/share/Corvane/Manova/records.sqlite" ] ||
    fail "the crontab lines left no records store in the default place"
echo "installed into $tmp/root$prefix and ran ${#lines[@]} crontab lines"
