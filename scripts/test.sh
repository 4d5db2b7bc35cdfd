#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${QX_BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j "${QX_TEST_JOBS:-$(nproc)}" --timeout 600
