#!/usr/bin/env bash
# Builds the suite with AddressSanitizer and UndefinedBehaviorSanitizer into its own folder
# (build-asan/, or $QX_BUILD_DIR) and runs the whole test suite there. Any sanitizer
# report fails the run. The compiler is cmake's choice (gcc); CC=clang CXX=clang++ builds
# it with clang (a build folder keeps the compiler it was first made with).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build-asan}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}"
# allocator_may_return_null: tests ask for absurd sizes (2^63 bytes) and expect the clean
# failure a real allocator gives, not the sanitizer's abort.
# Leak checking stays on; the report is printed before the exit code is decided.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1:abort_on_error=0:strict_string_checks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "${QX_TEST_JOBS:-$(nproc)}" --timeout 900
