#!/usr/bin/env bash
# Runs the whole test suite again and again on a loaded machine, to find the tests that lean on
# timing. A background load keeps every core busy (QX_LOAD_PER_CORE busy processes per core,
# default 2: stress-ng when it is installed, else shell loops) while `ctest -j QX_TEST_JOBS`
# (default 16) runs the suite N times (first argument or QX_LOAD_RUNS, default 5). Each run's
# time and failed tests are listed; each run's whole output is kept in
# <build>/Testing/under-load-<n>.log. The load ends with the script, however it ends.
# Uses an existing build (QX_BUILD_DIR, default build beside the sources); exit status 1 when
# any run had a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
runs=${1:-${QX_LOAD_RUNS:-5}}
jobs=${QX_TEST_JOBS:-16}
per_core=${QX_LOAD_PER_CORE:-2}
workers=$(( $(nproc) * per_core ))

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "test-under-load: no build in $build (run scripts/build.sh first)" >&2
  exit 2
fi

load_pid=
stop_load() {
  if [ -n "$load_pid" ]; then
    # The load runs in a session of its own: end the whole group, then collect the leader.
    kill -TERM -- "-$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    kill -KILL -- "-$load_pid" 2>/dev/null || true
    load_pid=
  fi
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if command -v stress-ng >/dev/null 2>&1; then
  setsid stress-ng --cpu "$workers" --cpu-method all --timeout 0 --quiet </dev/null >/dev/null 2>&1 &
  load="stress-ng, $workers cpu workers"
else
  setsid bash -c 'for ((i = 0; i < $1; ++i)); do (while :; do :; done) & done; wait' load "$workers" \
    </dev/null >/dev/null 2>&1 &
  load="$workers busy shell loops"
fi
load_pid=$!
echo "test-under-load: $(nproc) cores, load: $load; $runs runs of ctest -j $jobs"

declare -a summary
bad=0
for ((n = 1; n <= runs; ++n)); do
  log="$build/Testing/under-load-$n.log"
  mkdir -p "$build/Testing"
  start=$(date +%s%N)
  rc=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 >"$log" 2>&1 || rc=$?
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  # ctest lists the failed tests after "The following tests FAILED:", one per line.
  failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' |
           sed -E 's/^\s+[0-9]+ - //' | paste -sd ';' - || true)
  total=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  loadavg=$(cut -d' ' -f1-3 /proc/loadavg)
  if [ "$rc" -ne 0 ]; then
    bad=1
    [ -n "$failed" ] || failed="ctest status $rc (see $log)"
  fi
  line=$(printf 'run %d: %4d.%01d s  load %s  %s  failed: %s' "$n" $((ms / 1000)) $((ms % 1000 / 100)) "$loadavg" "${total:-?}" "${failed:-none}")
  summary+=("$line")
  echo "$line"
done

echo
echo "test-under-load summary ($load, ctest -j $jobs):"
printf '%s\n' "${summary[@]}"
exit "$bad"
