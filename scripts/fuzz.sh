#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan+UBSan) into build-fuzz/ beside the
# sources ($QX_BUILD_DIR-fuzz when QX_BUILD_DIR is set, $QX_FUZZ_BUILD_DIR to choose it).
# Only the targets and the libraries they link are built (no tests, benchmarks or programs).
#   scripts/fuzz.sh [target...]  fuzzes each named target (all when none is named) for
#                                $QX_FUZZ_SECONDS seconds (default 300) from a copy of its
#                                seed corpus; crashes land in the build folder's
#                                artifacts/<target>/, new corpus entries in corpus/<target>/.
#   scripts/fuzz.sh ci           builds every target and runs each over its seed corpus
#                                (fuzz/corpus/<target>), plus $QX_FUZZ_RUNS fuzzing runs
#                                (default 0). Fails when a target does not build, has no
#                                corpus, or an input crashes, leaks, hangs or trips a sanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${QX_FUZZ_BUILD_DIR:-}" ]; then
  build=$QX_FUZZ_BUILD_DIR
elif [ -n "${QX_BUILD_DIR:-}" ]; then
  build=$QX_BUILD_DIR-fuzz
else
  build=$root/build-fuzz
fi
ci=false
if [ "${1:-}" = ci ]; then
  ci=true
  shift
fi
for tool in clang clang++; do
  command -v $tool >/dev/null || { echo "fuzz: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

t0=$SECONDS
# The CI run only replays the seeds: an unoptimised build is ready sooner. Fuzzing proper
# keeps -O1 (QX_FUZZ_OPT overrides either).
if $ci; then opt=${QX_FUZZ_OPT:--O0}; else opt=${QX_FUZZ_OPT:--O1}; fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQX_FUZZ_ENGINE=ON -DQX_FUZZ_OPT="$opt" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target fuzz_all
echo "fuzz: targets built in $((SECONDS - t0)) s"

# Every target has a source fuzz/fuzz_<name>.cpp and a seed folder fuzz/corpus/<name>.
all=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  name=${name#fuzz_}
  [ "$name" = make_corpus ] || all+=("$name")
done
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# Crash reports with function names and lines (llvm-14 holds the symbolizer).
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && ! command -v llvm-symbolizer >/dev/null &&
    [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if ! $ci; then
  secs=${QX_FUZZ_SECONDS:-300}
  for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    cp -n "$root/fuzz/corpus/$t/"* "$build/corpus/$t/" 2>/dev/null || true
    "$build/bin/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t"
  done
  exit 0
fi

# CI: each target once over its seeds. New inputs of the fuzzing runs go to a scratch
# folder, never into the sources; the log of a failing target is printed.
runs=${QX_FUZZ_RUNS:-0}
work=$build/ci
rm -rf "$work"
failed=()
inputs=0
t1=$SECONDS
for t in "${targets[@]}"; do
  seeds=$root/fuzz/corpus/$t
  n=$(find "$seeds" -maxdepth 1 -type f 2>/dev/null | wc -l)
  exe=$build/bin/fuzz_$t
  if [ ! -x "$exe" ]; then
    echo "fuzz: $t: not built"
    failed+=("$t")
    continue
  fi
  if [ "$n" -eq 0 ]; then
    echo "fuzz: $t: no seed corpus in fuzz/corpus/$t"
    failed+=("$t")
    continue
  fi
  mkdir -p "$work/$t/new" "$work/$t/artifacts"
  s=$SECONDS
  if "$exe" -runs="$runs" -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$work/$t/artifacts/" \
      "$work/$t/new" "$seeds" >"$work/$t/log" 2>&1; then
    echo "fuzz: $t: $n inputs, $runs runs, ok ($((SECONDS - s)) s)"
    inputs=$((inputs + n))
  else
    echo "fuzz: $t: FAILED ($n inputs); log $work/$t/log:"
    tail -n 60 "$work/$t/log"
    failed+=("$t")
  fi
done
echo "fuzz: ${#targets[@]} targets, $inputs seed inputs run in $((SECONDS - t1)) s, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
