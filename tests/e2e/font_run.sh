#!/usr/bin/env bash
# The high-resolution font overlay under Direct3D 11: a boot program renders
# its text through the system font functions into a 4-bit font texture and
# draws it with the white palette. With HM_HDFONT=1 the glyphs are recognised
# (HM_FONT_DBG logs them and the qualified atlas); the control channel's shot
# then differs from an HM_HDFONT=0 shot inside the text box and nowhere else.
# Usage: font_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

# Runs the scene on the GPU driven through the channel: 60 frames, a shot, quit.
run_with_shot() {  # NAME [ENV=VALUE...]
  local name=$1
  shift
  ([[ $# == 0 ]] || export "$@"; HM_GPU=1 HM_RES=1 HM_FPS=0 ctl_drive "$name" "$(winepath -w "$work/$name.bmp")" <<'PY'
ch.ok("step 60")
ch.ok("shot " + sys.argv[2])
ch.ok("quit")
PY
  )
  expect_line "$work/$name.log" "[gpu] renderizador por GPU ligado"
  expect_line "$work/$name.log" "font: glyphs ready"
}

run_with_shot hd HM_HDFONT=1 HM_FONT_DBG=1
run_with_shot plain HM_HDFONT=0 HM_FONT_DBG=1

# The first four glyphs stored are logged: T, h, e, Q of the first line.
[[ $(log_text "$work/hd.log" | grep -cE '^\[hdfont\] glifo U\+[0-9a-f]{4} guardado: bitmap [0-9]+x[0-9]+ em \([0-9]+,[0-9]+\) do rascunho, HD [0-9]+x[0-9]+$') == 4 ]] ||
  { cat "$work/hd.log"; fail "four stored glyphs were not logged"; }
first=$(log_text "$work/hd.log" | grep -m1 '^\[hdfont\] glifo ' || true)
[[ $first == "[hdfont] glifo U+0054 guardado: "* ]] || { cat "$work/hd.log"; fail "the first glyph stored is not T"; }
line=$(log_text "$work/hd.log" | grep -m1 -E '^\[hdfont\] retangulos: ' || true)
[[ $line =~ ^\[hdfont\]\ retangulos:\ ([0-9]+)\ com\ glifo\ HD,\ ([0-9]+)\ sem\;\ glifos\ guardados\ ([0-9]+)\;\ atlas\ [0-9a-f]{8}\ qualificado$ ]] ||
  { cat "$work/hd.log"; fail "no qualified atlas line"; }
matched=${BASH_REMATCH[1]} unmatched=${BASH_REMATCH[2]} stored=${BASH_REMATCH[3]}
((matched >= 100)) || fail "only $matched of $((matched + unmatched)) rectangles matched a glyph"
echo "$matched rectangles matched a stored glyph, $unmatched did not; $stored glyphs stored"
! log_text "$work/plain.log" | grep -F '[hdfont] retangulos' >/dev/null || fail "the overlay worked with HM_HDFONT=0"

# The text box spans (20, 40) to (460, 236): the shots differ inside it only.
python3 - "$root/tests/e2e" "$work/hd.bmp" "$work/plain.bmp" <<'PY' || fail "the shots"
import sys
sys.path.insert(0, sys.argv[1])
from ctl_driver import read_bmp24
hd, plain = read_bmp24(sys.argv[2]), read_bmp24(sys.argv[3])
inside = outside = 0
for y in range(272):
    for x in range(480):
        if hd[y][x] != plain[y][x]:
            if 20 <= x < 460 and 40 <= y < 236:
                inside += 1
            else:
                outside += 1
                if outside <= 5:
                    print(f"outside the box at ({x},{y}): {hd[y][x]} against {plain[y][x]}")
if outside:
    sys.exit(f"{outside} pixels differ outside the text box")
if inside < 500:
    sys.exit(f"only {inside} pixels differ inside the text box")
print(f"{inside} pixels differ inside the text box, none outside")
PY
