#!/usr/bin/env bash
# Longer runs of the multi-process ring stress tests: QX_STRESS_MS per run (default 20000),
# repeated QX_STRESS_RUNS times (default 5). Uses an existing build (QX_BUILD_DIR, default
# build beside the sources).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
export QX_STRESS_MS=${QX_STRESS_MS:-20000}
exec "$build/bin/Kvl_GlobalQX_tests" --gtest_filter='RingStress.*' --gtest_repeat="${QX_STRESS_RUNS:-5}" --gtest_break_on_failure
