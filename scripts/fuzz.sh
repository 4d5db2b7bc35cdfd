#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan+UBSan) into build-fuzz/ (or
# $QX_FUZZ_BUILD_DIR) and runs each named target (all when none is named) for
# $QX_FUZZ_SECONDS seconds (default 300) from a copy of its seed corpus. Crashes land in
# the build folder's artifacts/<target>/; new corpus entries in corpus/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_FUZZ_BUILD_DIR:-$root/build-fuzz}
secs=${QX_FUZZ_SECONDS:-300}
command -v clang++ >/dev/null || { echo "clang++ is missing (scripts/install-deps.sh)"; exit 1; }
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQX_FUZZ_ENGINE=ON -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target fuzz_all
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  cp -n "$root/fuzz/corpus/$t/"* "$build/corpus/$t/" 2>/dev/null || true
  "$build/bin/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t/" "$build/corpus/$t"
done
