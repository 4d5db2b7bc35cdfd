#!/usr/bin/env bash
# Draws every window of the screens programs in each shipped language and fails when a label
# or button shows its text cut, or two of them overlap (the programs' QX_SCREENS_CHECK_TEXTS).
# Usage: check-screen-texts.sh <folder of the programs> [output folder]
set -euo pipefail
bin=$(cd "${1:?folder of the screens programs}" && pwd)
out=${2:-$bin/../screens-texts}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=(qx_screens qx_screens_camdrivers qx_screens_browserlive qx_screens_browserplayer)
failed=0
for lang in english traditional_chinese simplified_chinese; do
  # A program folder whose language documents are all this one: the programs read their
  # texts through it, whatever language a window's configuration names.
  prog=$work/$lang
  mkdir -p "$prog/language"
  for entry in "$bin"/*; do
    [ "$(basename "$entry")" = language ] || ln -s "$entry" "$prog/"
  done
  for name in english traditional_chinese simplified_chinese; do
    cp "$bin/language/lang_$lang.xml" "$prog/language/lang_$name.xml"
  done
  for p in "${programs[@]}"; do
    [ -x "$bin/$p" ] || { echo "missing $bin/$p" >&2; failed=1; continue; }
    mkdir -p "$out/$lang"
    if ! QX_PROGRAM_DIR=$prog QX_SCREENS_CHECK_TEXTS=1 QT_QPA_PLATFORM=offscreen \
         "$bin/$p" "$out/$lang" > "$work/$p.out" 2> "$work/$p.err"; then
      echo "== $p ($lang)"
      grep -E '^(CUT|FAILED)' "$work/$p.err" || tail -5 "$work/$p.err"
      failed=1
    fi
  done
done
[ "$failed" = 0 ] && echo "every text whole, in every language"
exit "$failed"
