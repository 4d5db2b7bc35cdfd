#!/usr/bin/env bash
# Builds the threaded parts with ThreadSanitizer into a build folder of their own and runs
# their tests there.
#   scripts/tsan.sh                      the default selection below
#   scripts/tsan.sh <target> [filter]    one test program, optionally a gtest filter
# QX_BUILD_DIR chooses the build folder (default build-tsan beside the sources).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build-tsan}
jobs=${QX_BUILD_JOBS:-4}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null

# Test program and gtest filter of each threaded part.
if [ $# -gt 0 ]; then
  selection=("$1:${2:-*}")
else
  selection=(
    "Kvl_Standard_tests:CStdThread.*:Pipe.*:Containers.*"
    "qx_platform_tests:QxMessage.*"
  )
fi

targets=()
for s in "${selection[@]}"; do targets+=("${s%%:*}"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Halt on the first report; a report fails the run.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
# gcc 12's TSan cannot map memory under the high address randomisation of newer kernels.
run() { if command -v setarch >/dev/null; then setarch "$(uname -m)" -R "$@"; else "$@"; fi; }
status=0
for s in "${selection[@]}"; do
  exe=${s%%:*}
  filter=${s#*:}
  [ "$filter" = "$s" ] && filter='*'
  echo "== $exe --gtest_filter=$filter"
  run "$build/bin/$exe" --gtest_filter="$filter" || status=1
done
exit $status
