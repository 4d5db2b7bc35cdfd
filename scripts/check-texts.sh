#!/usr/bin/env bash
# Fails when a language key that the code looks up has no English text in the shipped English
# document (or the other documents hold another key set), or when a picture that the code names
# is not among the skins the build made. Usage: check-texts.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QX_BUILD_DIR:-$root/build}}
exec python3 "$root/scripts/check-texts.py" --bin "$build/bin"
