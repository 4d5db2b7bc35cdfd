#!/usr/bin/env bash
# Runs the whole test suite again and again on a loaded machine, to find the tests that lean on
# timing. A background load keeps every core busy (QX_LOAD_PER_CORE busy processes per core,
# default 2: stress-ng when it is installed, else shell loops) while `ctest -j QX_TEST_JOBS`
# (default 16) runs the suite N times (first argument or QX_LOAD_RUNS, default 5). Each run's
# time and failed tests are listed; each run's whole output is kept in
# <build>/Testing/under-load-<n>.log. The load ends with the script, however it ends.
# Uses an existing build (QX_BUILD_DIR, default build beside the sources); exit status 1 when
# any run had a failure.
#
# Beside the processors the load also takes memory and the disk, as other builds and programs
# on a shared machine do (0 switches a part off):
#   QX_LOAD_VM        stress-ng vm workers (default 2) that hold and rewrite
#   QX_LOAD_VM_BYTES  this much memory between them (default 15%, of the memory available)
#   QX_LOAD_HDD       stress-ng hdd workers (default 2) writing and reading files of
#   QX_LOAD_HDD_BYTES this size each (default 512m)
#   QX_LOAD_IO        stress-ng io workers (default 1) that flush the page cache (sync)
#   QX_LOAD_BUILD     jobs of a build of the project, from these sources into a folder of its
#                     own, cleaned and built again for as long as the load runs (default 0:
#                     none; ccache is off for it, so it compiles for real)
#   QX_LOAD_DIR       where the load's temporary folder goes (default $TMPDIR or /tmp); the
#                     folder (the hdd files, the load build) is removed at the end
#   QX_LOAD_TESTS     a ctest -R regular expression: run only the tests it matches (default all)
# Without stress-ng the memory load is left out and a dd loop stands in for the disk workers.
# The GUI tests start their own Xvfb servers within ctest, so they run under the same load;
# nothing here touches DISPLAY.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
runs=${1:-${QX_LOAD_RUNS:-5}}
jobs=${QX_TEST_JOBS:-16}
per_core=${QX_LOAD_PER_CORE:-2}
workers=$(( $(nproc) * per_core ))
vm=${QX_LOAD_VM:-2}
vm_bytes=${QX_LOAD_VM_BYTES:-15%}
hdd=${QX_LOAD_HDD:-2}
hdd_bytes=${QX_LOAD_HDD_BYTES:-512m}
io=${QX_LOAD_IO:-1}
build_jobs=${QX_LOAD_BUILD:-0}
tests=${QX_LOAD_TESTS:-}

if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "test-under-load: no build in $build (run scripts/build.sh first)" >&2
  exit 2
fi
for n in "$runs" "$jobs" "$per_core" "$vm" "$hdd" "$io" "$build_jobs"; do
  if ! [[ $n =~ ^[0-9]+$ ]]; then
    echo "test-under-load: '$n' is not a count" >&2
    exit 2
  fi
done
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "test-under-load: Xvfb is not installed: the GUI tests cannot start their displays" >&2
fi

tmp=$(mktemp -d "${QX_LOAD_DIR:-${TMPDIR:-/tmp}}/qx-load.XXXXXX")
load_pids=()
test_pid=
stop_load() {
  local pid
  # A run cut short by a signal: ctest and its tests (a session of their own) end with it.
  if [ -n "$test_pid" ]; then
    kill -TERM -- "-$test_pid" 2>/dev/null || true
    wait "$test_pid" 2>/dev/null || true
    test_pid=
  fi
  # Each part of the load runs in a session of its own: end the whole group, then collect
  # the leader.
  for pid in "${load_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  load_pids=()
  if [ -n "$tmp" ]; then
    rm -rf "$tmp"
    tmp=
  fi
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_load COMMAND...: one part of the load, in a session of its own.
start_load() {
  setsid "$@" </dev/null >/dev/null 2>&1 &
  load_pids+=($!)
}

parts=()
if command -v stress-ng >/dev/null 2>&1; then
  args=(--cpu "$workers" --cpu-method all)
  parts+=("stress-ng $workers cpu")
  if [ "$vm" -gt 0 ]; then
    args+=(--vm "$vm" --vm-bytes "$vm_bytes" --vm-keep)
    parts+=("$vm vm ($vm_bytes of memory)")
  fi
  if [ "$hdd" -gt 0 ]; then
    args+=(--hdd "$hdd" --hdd-bytes "$hdd_bytes")
    parts+=("$hdd hdd ($hdd_bytes each)")
  fi
  if [ "$io" -gt 0 ]; then
    args+=(--io "$io")
    parts+=("$io io")
  fi
  start_load stress-ng "${args[@]}" --temp-path "$tmp" --timeout 0 --quiet
  parts[-1]+=" workers"
else
  start_load bash -c 'for ((i = 0; i < $1; ++i)); do (while :; do :; done) & done; wait' load "$workers"
  parts+=("$workers busy shell loops")
  if [ "$hdd" -gt 0 ]; then
    mkdir -p "$tmp/hdd"
    start_load bash -c 'for ((i = 0; i < $1; ++i)); do
        (while :; do dd if=/dev/zero of="$2/f$i" bs=1M count=256 conv=fsync status=none; rm -f "$2/f$i"; done) &
      done; wait' load "$hdd" "$tmp/hdd"
    parts+=("$hdd dd loops (no stress-ng: no memory load)")
  fi
fi
if [ "$build_jobs" -gt 0 ]; then
  # Configured once, then built, cleaned and built again until the load ends.
  start_load env CCACHE_DISABLE=1 bash -c '
      cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON >"$2.log" 2>&1 || exit
      while :; do
        ninja -C "$2" -j "$3" >>"$2.log" 2>&1
        ninja -C "$2" -t clean >/dev/null 2>&1
      done' load "$root" "$tmp/build" "$build_jobs"
  parts+=("a build of the project with -j $build_jobs")
fi
load=$(IFS=,; echo "${parts[*]}" | sed 's/,/, /g')
filter=()
[ -z "$tests" ] || filter=(-R "$tests")
echo "test-under-load: $(nproc) cores, load: $load (in $tmp); $runs runs of ctest -j $jobs${tests:+ -R $tests}"

declare -a summary
bad=0
for ((n = 1; n <= runs; ++n)); do
  log="$build/Testing/under-load-$n.log"
  mkdir -p "$build/Testing"
  start=$(date +%s%N)
  rc=0
  # In the background, so that a signal to this script is handled at once.
  setsid ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "${filter[@]}" </dev/null >"$log" 2>&1 &
  test_pid=$!
  wait "$test_pid" || rc=$?
  test_pid=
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
