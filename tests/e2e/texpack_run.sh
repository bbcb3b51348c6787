#!/usr/bin/env bash
# Texture packs on the demo disc under Direct3D 11: with HM_TEX_DUMP and no
# pack the demo's texture is dumped as missing and the shot shows the game's
# texels; with a pack (made here) that replaces it by a plain colour, keyed by
# a hash worked out here, the control channel's shot shows that colour.
# Usage: texpack_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"
check=("/usr/bin/python3" "$root/tests/e2e/texpack_check.py")
key=$("${check[@]}" key)

# Runs the demo on the GPU driven through the channel: 100 frames, a shot, quit.
run_with_shot() {  # NAME [ENV=VALUE...]
  local name=$1
  shift
  ([[ $# == 0 ]] || export "$@"; HM_GPU=1 HM_RES=1 ctl_drive "$name" "$(winepath -w "$work/$name.bmp")" <<'PY'
ch.ok("step 100")
ch.ok("shot " + sys.argv[2])
ch.ok("quit")
PY
  )
  expect_line "$work/$name.log" "[gpu] renderizador por GPU ligado"
}

# No pack, textures dumped: one PNG under "faltam" with the game's texels, one
# "FALTA" index line, and the shot shows the game's own texture.
run_with_shot nopack HM_TEX_DUMP="$(winepath -w "$work/dump")"
expect_line "$work/nopack.log" "[texturas] despejando texturas em $(winepath -w "$work/dump")"
[[ -f $work/dump/faltam/$key.png ]] || { ls -R "$work/dump"; fail "no faltam/$key.png in the dump folder"; }
[[ ! -e $work/dump/$key.png ]] || fail "the missing texture was dumped as replaced"
[[ $(find "$work/dump" -name '*.png' | wc -l) == 1 ]] || { ls -R "$work/dump"; fail "expected one dumped PNG"; }
[[ $(wc -l <"$work/dump/index.txt") == 1 ]] || { cat "$work/dump/index.txt"; fail "expected one index line"; }
tr -d '\r' <"$work/dump/index.txt" | grep -E "^$key 8x8 psm=3 addr=[0-9a-f]{8} FALTA$" >/dev/null ||
  { cat "$work/dump/index.txt"; fail "index line of $key"; }
"${check[@]}" dump "$work/dump/faltam/$key.png" || fail "the dumped texture differs from the game's texels"
"${check[@]}" shot "$work/nopack.bmp" game || fail "the shot without a pack does not show the game's texture"
echo "without a pack the texture $key is dumped as missing with the game's texels"

# The pack: a plain colour under the texture's key.
"${check[@]}" pack "$prog/mods/EnhancedTextures/textures"
run_with_shot pack
expect_line "$work/pack.log" "[texturas] 1 textura(s) com substituicao no indice"
"${check[@]}" shot "$work/pack.bmp" pack || fail "the shot does not show the pack's colour"
echo "with a pack the shot shows the replacement of $key"
