#!/usr/bin/env bash
# Lists the skipped tests of a ctest run with their reasons, from ctest's LastTest.log
# (default build/Testing/Temporary/LastTest.log): gtest prints "<file>:<line>: Skipped", the
# reason, then "[  SKIPPED ] <test>".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
log=${1:-${QX_BUILD_DIR:-$root/build}/Testing/Temporary/LastTest.log}
[ -f "$log" ] || { echo "no test log at $log"; exit 1; }
awk '
  /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; inskip = 0; next }
  /: Skipped$/ { inskip = 1; where = $0; sub(/: Skipped$/, "", where); sub(/^.*\//, "", where); why = ""; next }
  /^\[  SKIPPED \] / {
    if (inskip) {
      n++
      lines[n] = sprintf("  %s: %s (%s)", test, why == "" ? "no reason given" : why, where)
    }
    inskip = 0; next
  }
  inskip && NF { why = why == "" ? $0 : why " " $0 }
  END {
    printf "== skipped tests: %d\n", n
    for (i = 1; i <= n; i++) print lines[i]
  }
' "$log"
