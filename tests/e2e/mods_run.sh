#!/usr/bin/env bash
# End to end under Wine: mods on the demo disc (a replaced text file, a code
# module refused, the sample plug-in loaded), then a probe disc whose boot
# program walks the disc's directories through the raw device and sees a
# replacement's new size in both byte orders.
# Usage: mods_run.sh PROGRAM_FOLDER PROBE_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
build=$(cd "$1/.." && pwd)
e2e_install_and_translate "$build/demo/demo.iso"

mods="$prog/mods"
mkdir -p "$mods/Hello/PSP_GAME/USRDIR" "$mods/Bad/PSP_GAME/USRDIR" "$mods/BoosterBox"
printf 'demo: hello from the mods folder\n' >"$mods/Hello/PSP_GAME/USRDIR/HELLO.TXT"
printf 'not a module' >"$mods/Bad/PSP_GAME/USRDIR/OVERLAY.PRX"
cp "$build/plugins/BoosterBox/plugin.dll" "$mods/BoosterBox/"
rc=0
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 || rc=$?
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
expect_line "$work/run.log" "demo: hello from the mods folder"
expect_line "$work/run.log" "demo: overlay 7"
expect_line "$work/run.log" "demo: done"
expect_tagged_lines "[mods]" "$work/run.log" \
  "[mods] Bad: PSP_GAME/USRDIR/OVERLAY.PRX ignorado (modulo de codigo nao pode ser trocado)" \
  "[mods] Bad: 0 arquivo(s) trocado(s)" \
  "[mods] BoosterBox: 0 arquivo(s) trocado(s)" \
  "[mods] Hello: PSP_GAME/USRDIR/HELLO.TXT tem 33 bytes (original 26)" \
  "[mods] Hello: 1 arquivo(s) trocado(s)" \
  "[mods] BoosterBox: plugin carregado" \
  "[mods] Cheats: plugin carregado" \
  "[mods] lendo PSP_GAME/USRDIR/HELLO.TXT do mod Hello"
expect_line "$work/run.log" "[mod BoosterBox] liga/desliga no menu Mods e por tecla (atual: desligado)"
expect_line "$work/run.log" "[mod BoosterBox] ready (mod folder mods\\BoosterBox)"
echo "the demo read the mod's file, refused the code module and loaded the sample plug-in"

# The mod's file made a link to a file outside the mods folder: not followed,
# the demo reads the disc's own text and the outside file stays as it was.
outside="$work/outside"
mkdir -p "$outside"
printf 'demo: hello from outside the mods folder\n' >"$outside/secret.txt"
rm "$mods/Hello/PSP_GAME/USRDIR/HELLO.TXT"
ln -s "$outside/secret.txt" "$mods/Hello/PSP_GAME/USRDIR/HELLO.TXT"
rc=0
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/link.log" 2>&1 || rc=$?
[[ $rc == 0 ]] || { cat "$work/link.log"; fail "link: exit code $rc"; }
# Other output may share the line, so only its presence is checked.
grep -qF "demo: hello from the disc" <(log_text "$work/link.log") || { cat "$work/link.log"; fail "the disc's text was not read"; }
expect_line "$work/link.log" "[mods] mods\\Hello\\PSP_GAME\\USRDIR\\HELLO.TXT e um link ou leva para fora do mod (ignorado)"
! grep -q "from outside" <(log_text "$work/link.log") || fail "the linked file was read"
[[ $(cat "$outside/secret.txt") == "demo: hello from outside the mods folder" ]] || fail "the outside file changed"
rm "$mods/Hello/PSP_GAME/USRDIR/HELLO.TXT"
echo "a file link inside a mod was not followed"

# The probe disc, its mods in a folder named by HM_MODS_DIR (forward slashes, trailing separators).
rm -rf "$prog/jogo_QXEZ72940"
e2e_install_and_translate "$2"
probe_mods="$work/probe_mods"
mkdir -p "$probe_mods/Bigger/PSP_GAME/USRDIR"
head -c 3000 /dev/zero | tr '\0' 'b' >"$probe_mods/Bigger/PSP_GAME/USRDIR/HELLO.TXT"
mods_dir="$(winepath -w "$probe_mods" | tr '\\' '/')//"
rc=0
HM_MODS_DIR="$mods_dir" timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
  >"$work/probe.log" 2>&1 || rc=$?
[[ $rc == 0 ]] || { cat "$work/probe.log"; fail "probe: exit code $rc"; }
expect_line "$work/probe.log" "probe: HELLO.TXT read 64 bytes"
expect_line "$work/probe.log" "probe: HELLO.TXT record size 3000 / 3000"
expect_line "$work/probe.log" "[mods] Bigger: PSP_GAME/USRDIR/HELLO.TXT tem 3000 bytes (original 26)"
echo "a raw directory read shows the replacement's size in both byte orders"
