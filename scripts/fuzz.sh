#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz (with MANOVA_QT=6
# ./build-fuzz-qt6) and runs each one
# for a share of a total time budget (default 60 s), starting from its seed
# corpus. With --parallel every target runs at once for the whole budget
# (the longer run: scripts/fuzz.sh --parallel 600).
# Usage: scripts/fuzz.sh [--parallel] [seconds]
# Findings are written to build-fuzz/findings/<target>/; copy a crash input
# into fuzz/<target>/regressions/ so that the replay test keeps it fixed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
parallel=0
if [ "${1:-}" = "--parallel" ]; then
    parallel=1
    shift
fi
total=${1:-60}
source "$root/scripts/qt.sh"
build=$(manova_dir build-fuzz)

CC=clang CXX=clang++ MANOVA_BUILD_DIR=$build MANOVA_BUILD_TYPE=RelWithDebInfo \
    MANOVA_CMAKE_ARGS="-DMANOVA_FUZZ=ON -DBUILD_TESTING=OFF" "$root/scripts/setup.sh" fuzz_targets

mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable -printf '%f\n' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built"; exit 1; }
each=$total
[ "$parallel" -eq 1 ] || each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
# The offscreen platform plugin keeps its screen for the life of the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}

run() {
    local t=$1 name=${1#fuzz_}
    local work=$build/corpus/$name findings=$build/findings/$name
    mkdir -p "$work" "$findings"
    (cd "$findings" && QT_QPA_PLATFORM=offscreen "$build/fuzz/$t" -max_total_time="$each" \
        -print_final_stats=1 -rss_limit_mb=4096 "$work" "$root/fuzz/$name/corpus" 2>&1 |
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|INFO: Seed)|Done [0-9]+ runs' || true) \
        >"$findings/last-run.txt"
    echo "== $t for ${each}s"
    cat "$findings/last-run.txt"
}

if [ "$parallel" -eq 1 ]; then
    for t in "${targets[@]}"; do run "$t" & done
    wait
else
    for t in "${targets[@]}"; do run "$t"; done
fi

status=0
for t in "${targets[@]}"; do
    findings=$build/findings/${t#fuzz_}
    if ls "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-* >/dev/null 2>&1; then
        echo "!! $t found inputs that fail: see $findings"
        status=1
    fi
done
exit $status
