#!/usr/bin/env bash
# Builds every benchmark program and runs each (ours beside its baseline, several repeats),
# then prints one table of the RESULT lines: name, ours, baseline (medians), the ratio of the
# best repeats and of the medians, and the machine's load (1-minute average) as the program
# started.
#
#   scripts/bench.sh [--no-build] [name-filter]     e.g. scripts/bench.sh ring
#
# --no-build (or QX_BENCH_NO_BUILD=1) runs the programs already built in the build folder.
# Each program's whole output goes to $QX_BENCH_LOGS (default build/bench-logs/<name>.log).
# Programs that take arguments get their defaults; set QX_BENCH_ARGS_<name> (for example
# QX_BENCH_ARGS_bench_logdb="4 3 2000") to override one.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
jobs=${QX_JOBS:-4}
nobuild=${QX_BENCH_NO_BUILD:-0}
if [ "${1:-}" = "--no-build" ]; then
    nobuild=1
    shift
fi
filter=${1:-}
logs=${QX_BENCH_LOGS:-$build/bench-logs}

if [ "$nobuild" = 1 ]; then
    if ! ls "$build"/bin/bench_* >/dev/null 2>&1; then
        echo "no benchmark programs in $build/bin" >&2
        exit 1
    fi
else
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
fi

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
    load=$(cut -d' ' -f1 /proc/loadavg)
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
    # Each RESULT with the best repeats of the two lines before it (", median M unit min|max B
    # (n repeats)") and the load: a LOAD line of the program's own, else the load at its start.
    awk -v load="$load" '
        / median .* (min|max) .*repeats\)$/ { for (i = 1; i <= NF; ++i) if ($i == "min" || $i == "max") { best[0] = best[1]; best[1] = $(i + 1) } }
        /^LOAD / { own = $2 }
        /^RESULT / {
            r = "-"
            if (best[0] != "" && best[1] + 0 != 0) r = sprintf("%.4f", best[0] / best[1])
            print $0, "ratio_min=" r, "load=" (own != "" ? own : load)
            best[0] = best[1] = ""; own = ""
        }' "$logs/$name.log" >>"$results"
done

echo
awk '
function field(k,   i, kv) {
    for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == k) return substr($i, length(k) + 2) }
    return ""
}
BEGIN { printf "%-46s %12s %12s %17s  %-12s %s\n", "name", "ours", "baseline", "ratio min/median", "unit", "load" }
{ printf "%-46s %12s %12s %8s/%-8s  %-12s %s\n", field("name"), field("ours"), field("baseline"), field("ratio_min"), field("ratio"), field("unit"), field("load") }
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
