#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. Prints the time of each phase and,
# at the end, every skipped test with its reason.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
jobs=${QX_JOBS:-$(nproc)}

phases=()
failed=()
# phase NAME COMMAND...: runs the command, notes its time; a failing phase is noted, and the
# phases after it that need it do not run.
phase() {
  local name=$1 start rc=0
  shift
  echo "== $name"
  start=$(date +%s)
  "$@" || rc=$?
  local secs=$(($(date +%s) - start))
  phases+=("$(printf '%-10s %3dm%02ds%s' "$name" $((secs / 60)) $((secs % 60)) "$([ $rc -eq 0 ] || echo "  FAILED (exit $rc)")")")
  [ $rc -eq 0 ] || failed+=("$name")
  return $rc
}

summary() {
  echo
  echo "== phase times"
  printf '  %s\n' "${phases[@]}"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
  fi
}

phase install "$root/scripts/install-deps.sh" || summary
phase configure cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=ON || summary
phase build cmake --build "$build" -j "$jobs" || summary
# No program may load two libraries that define one name with different code.
phase symbols python3 "$root/scripts/check-symbols.py" "$build" || true
# Every language key the code looks up has its English text, every picture it names is built.
phase texts "$root/scripts/check-texts.sh" "$build" || true

# Most tests wait on real processes (services, simulators, ffmpeg) rather than compute, so
# twice as many run at once as there are cores; scripts/test-under-load.sh checks that the
# suite holds at that and more.
phase tests ctest --test-dir "$build" --output-on-failure -j "${QX_TEST_JOBS:-$((2 * $(nproc)))}" --timeout 600 || true
# The skipped tests and why: gtest prints "<file>:<line>: Skipped" and the reason before
# "[  SKIPPED ] <test>"; ctest keeps every test's output in LastTest.log.
"$root/scripts/skipped-tests.sh" "$build/Testing/Temporary/LastTest.log" || true

# -- fuzz phase: every fuzz target built with clang and run on its corpus --
if [ -f "$root/scripts/fuzz.sh" ]; then
  phase fuzz bash "$root/scripts/fuzz.sh" ci || true
fi

summary
