#!/usr/bin/env bash
# Builds the control library's screens program and renders every registered control state
# into build/screens/<control>-<state>.png (or $QX_BUILD_DIR/screens) for review by eye.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens" "$build/screens"
# The camera drivers' setting sheets and wait dialog, and the console's set-up sheet and server
# ports dialog (their own program: they link the drivers).
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens_camdrivers
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens_camdrivers" "$build/screens"
