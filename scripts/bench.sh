#!/usr/bin/env bash
# Builds every benchmark program and runs each (ours beside its baseline, several repeats),
# then prints one table of the RESULT lines: name, ours, baseline, ratio (medians).
#
#   scripts/bench.sh [name-filter]     e.g. scripts/bench.sh ring
#
# Each program's whole output goes to $QX_BENCH_LOGS (default build/bench-logs/<name>.log).
# Programs that take arguments get their defaults; set QX_BENCH_ARGS_<name> (for example
# QX_BENCH_ARGS_bench_logdb="4 3 2000") to override one.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
jobs=${QX_JOBS:-4}
filter=${1:-}
logs=${QX_BENCH_LOGS:-$build/bench-logs}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release || exit 1
fi
# Every bench_* target, plus the programs the benchmarks start (simulated camera, services).
all=$(ninja -C "$build" -t targets all 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
targets=$(echo "$all" | grep -E '^(bench_.*|simcam|Kiv_DatabaseService)$')
if ! echo "$targets" | grep -q '^bench_'; then
    echo "no benchmark targets in $build" >&2
    exit 1
fi
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" $targets || exit 1

mkdir -p "$logs"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
failed=()
left=()
for prog in "$build"/bin/bench_*; do
    [ -x "$prog" ] || continue
    name=$(basename "$prog")
    [ -n "$filter" ] && [[ "$name" != *"$filter"* ]] && continue
    var="QX_BENCH_ARGS_$name"
    args=${!var:-}
    echo "== $name $args" >&2
    start=$(date +%s)
    # shellcheck disable=SC2086
    "$prog" $args >"$logs/$name.log" 2>&1 &
    pid=$!
    wait $pid
    rc=$?
    echo "   exit $rc after $(( $(date +%s) - start )) s, log $logs/$name.log" >&2
    [ $rc -ne 0 ] && failed+=("$name")
    # Benchmarks run in instances of their own, named after their process id, and remove
    # their blocks: any block still named so was left behind.
    new=$(ls /dev/shm | grep -E "^(qxbench|qxb|bench)${pid}_" || true)
    if [ -n "$new" ]; then
        echo "   left in /dev/shm:" $new >&2
        left+=("$name")
    fi
    grep '^RESULT ' "$logs/$name.log" >>"$results"
done

echo
awk '
function field(k,   i, kv) {
    for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == k) return substr($i, length(k) + 2) }
    return ""
}
BEGIN { printf "%-46s %12s %12s %8s  %s\n", "name", "ours", "baseline", "ratio", "unit" }
{ printf "%-46s %12s %12s %8s  %s\n", field("name"), field("ours"), field("baseline"), field("ratio"), field("unit") }
' "$results"
if [ ${#left[@]} -ne 0 ]; then
    echo
    echo "left shared memory behind: ${left[*]}"
    failed+=("${left[@]}")
fi
if [ ${#failed[@]} -ne 0 ]; then
    echo
    echo "failed: ${failed[*]}"
    exit 1
fi
