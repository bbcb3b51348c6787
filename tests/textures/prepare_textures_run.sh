#!/usr/bin/env bash
# The texture-preparation mode under Wine: a pack made here is compressed into
# cache files with progress lines, which Pillow decodes close to the PNGs; a
# second run has nothing to do; HM_TEX_BC7=0 returns at once and says why; a missing pack
# folder is reported.
# Usage: prepare_textures_run.sh PROGRAM_FOLDER WORK_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
work=$2
rm -rf "$work"
mkdir -p "$work/prog"
cp "$1/HallowmereVantor.exe" "$work/prog/"
prog=$work/prog
pack=$prog/mods/EnhancedTextures/textures

run() {  # LOG [ENV=VALUE...]
  local log=$1
  shift
  local rc=0
  env "$@" wine "$prog/HallowmereVantor.exe" --prepare-textures >"$log" 2>&1 || rc=$?
  tr -d '\r' <"$log" >"$log.txt"
  echo "exit code $rc" >>"$log"
  echo "$rc"
}

# No pack folder: the error text and a failure exit.
[[ $(run "$work/missing.log") == 1 ]] || { cat "$work/missing.log"; fail "missing pack: exit code"; }
grep -qxF "Texture pack folder not found." "$work/missing.log.txt" || { cat "$work/missing.log"; fail "missing pack: message"; }

/usr/bin/python3 "$here/tex_pack_tool.py" make "$pack"

# BC7 switched off: nothing is read or created.
[[ $(run "$work/off.log" HM_TEX_BC7=0) == 0 ]] || { cat "$work/off.log"; fail "HM_TEX_BC7=0: exit code"; }
[[ ! -e $prog/texcache ]] || fail "HM_TEX_BC7=0 created the cache folder"
! grep -q "^\[instalar\]" "$work/off.log.txt" || { cat "$work/off.log"; fail "HM_TEX_BC7=0 reported progress"; }
grep -qxF "Nothing prepared: the BC7 texture cache is off (HM_TEX_BC7=0)." "$work/off.log.txt" ||
  { cat "$work/off.log"; fail "HM_TEX_BC7=0: no word why nothing was prepared"; }

# First run: every PNG is looked at, the two that qualify are compressed.
[[ $(run "$work/first.log") == 0 ]] || { cat "$work/first.log"; fail "first run: exit code"; }
grep -qxF "[instalar] 100% Preparing textures (3 of 3)" "$work/first.log.txt" ||
  { cat "$work/first.log"; fail "first run: no final progress line"; }
/usr/bin/python3 "$here/tex_pack_tool.py" check "$prog/texcache" "$pack"

# Second run: the 64 x 64 PNG has no cache file and is looked at again, the others are done.
before=$(ls -l --time-style=+%s.%N "$prog/texcache")
[[ $(run "$work/second.log") == 0 ]] || { cat "$work/second.log"; fail "second run: exit code"; }
grep -qxF "[instalar] 100% Preparing textures (1 of 1)" "$work/second.log.txt" ||
  { cat "$work/second.log"; fail "second run: only the small PNG is left"; }
[[ $(ls -l --time-style=+%s.%N "$prog/texcache") == "$before" ]] || fail "second run rewrote cache files"

# With every file cached (the small one removed from the pack) no thread starts and nothing is reported.
rm "$pack/0000000b.png"
[[ $(run "$work/third.log") == 0 ]] || { cat "$work/third.log"; fail "third run: exit code"; }
! grep -q "^\[instalar\]" "$work/third.log.txt" || { cat "$work/third.log"; fail "third run reported progress"; }
echo "texture preparation checked"
