#!/usr/bin/env bash
# Builds the control library's screens program and renders every registered control state
# into build/screens/<control>-<state>.png (or $QX_BUILD_DIR/screens) for review by eye.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens
# The e-map viewer's online map needs the web engine and a window system: with xvfb-run and
# no display given, the screens are drawn on a virtual X server.
if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}" \
    "$build/bin/qx_screens" "$build/screens"
else
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens" "$build/screens"
fi
# The camera drivers' setting sheets and wait dialog, and the console's set-up sheet and server
# ports dialog (their own program: they link the drivers).
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens_camdrivers
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens_camdrivers" "$build/screens"
# The live-view browser control's cells, bars, menu and dialogs (their own program: they stand
# on the browser build of the environment).
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens_browserlive
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens_browserlive" "$build/screens"
# The browser host: a page with a control placed, the notice bar and the login dialog (the web
# engine needs a window system: a virtual X server when none is given).
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens_browserhost
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}" \
    "$build/bin/qx_screens_browserhost" "$build/screens"
else
  QT_QPA_PLATFORM=xcb "$build/bin/qx_screens_browserhost" "$build/screens"
fi
# The playback browser control's grids, cells, menu, slider tooltip and countdown.
cmake --build "$build" -j "${QX_JOBS:-$(nproc)}" --target qx_screens_browserplayer
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bin/qx_screens_browserplayer" "$build/screens"
