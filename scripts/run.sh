#!/usr/bin/env bash
# Installs what is needed, builds and starts the recorder (the system manager starts the rest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF
bin=${QX_BUILD_DIR:-$root/build}/bin
if [ -x "$bin/Kiv_ManageSystemService" ]; then
  exec "$bin/Kiv_ManageSystemService" "$@"
fi
echo "The system manager is not built yet; built so far:" >&2
ls "$bin" "${QX_BUILD_DIR:-$root/build}/lib" >&2
