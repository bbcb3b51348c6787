#!/usr/bin/env bash
# Translates an installed game natively (Linux python3) into the program folder's
# generated-code folder and writes translated.stamp exactly as the program's
# translator driver would, so the program finds the translation up to date.
# Usage: scripts/translate.sh PROGRAM_FOLDER SERIAL INSTALLED_GAME_FOLDER
set -euo pipefail
. "$(dirname "$0")/utf8_locale.sh"
dist=$(realpath "$1") serial=$2 game=$(realpath "$3")
compact=${serial//-/}
if [[ -z $serial || $serial == QXEZ-38152 ]]; then
  gen="$dist/gen"
  unset HM_VER
else
  gen="$dist/gen/$compact"
  export HM_VER=$compact
fi
export HM_JOGO=$game PYTHONIOENCODING=utf-8
unset HM_TOOLS
rm -f "$gen/translated.stamp"
(cd "$dist/tools" && python3 -u translator/build_modules.py)
[[ -f $gen/modulos.tsv ]] || { echo "translate: no modulos.tsv in $gen" >&2; exit 1; }
# Version text with trailing blanks and line ends removed, then "|" and the serial; no line end.
python3 - "$dist/tools/translator_version.txt" "$serial" "$gen/translated.stamp" <<'PY'
import sys
version = open(sys.argv[1], "rb").read().rstrip(b" \r\n")
open(sys.argv[3], "wb").write(version + b"|" + sys.argv[2].encode())
PY
