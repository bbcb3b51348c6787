#!/usr/bin/env bash
# End to end under Wine: install the demo disc with the program, translate it
# natively, run it to the end and check its scene's last frame against the
# pixels the lighting and texture formulas give; then a disc without
# SYSDIR/BOOT.BIN.
# Usage: demo_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
iso=$2
e2e_install_and_translate "$iso"

# Replacement switches set: the native replacements still stay off for this disc.
rc=0
HM_DECOMP=BOOT.DrawWindows,libduel_eng.Rule HM_DECOMP_VERIFY=1 \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 || rc=$?
for line in "demo: boot" "demo: overlay started" "demo: overlay 7" "demo: worker got the semaphore" \
  "demo: message 42" "demo: hello from the disc" "demo: done" "[run] todas as threads terminaram (rc=0)"; do
  expect_line "$work/run.log" "$line"
done
expect_tagged_lines "[decomp]" "$work/run.log" \
  "[decomp] disabled: the swaps are for QXEZ-38152, this game is QXEZ-72940"
rc=$(e2e_exit_code "$rc" "$work/run.log")
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
echo "demo ran to the end"

# The scene: no pad input here, so it reports the idle pad once and runs all its frames.
expect_line "$work/run.log" "demo: pad buttons 00000000 stick 128,128"
[[ $(log_text "$work/run.log" | grep -c '^demo: pad ') == 1 ]] || { cat "$work/run.log"; fail "pad reported more than once"; }
expect_line "$work/run.log" "demo: scene ended after 120 frames"
python3 "$root/tests/e2e/demo_scene_pixels.py" >"$work/pixels.txt"
while read -r point color; do
  expect_line "$work/run.log" "demo: pixel $point $color"
done <"$work/pixels.txt"
[[ -s $work/pixels.txt ]] || fail "no pixel expectations"
echo "demo scene drew the expected picture"

# The pad through an automation script, the window hidden: the guest sees the
# script's buttons, START ends its scene, and a script never logs live input.
rc=0
HM_SEGUNDO_PLANO=1 AUTO_PRESS="5:4000,9:4010,13:0,17:8" \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run_pad.log" 2>&1 || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run_pad.log")
[[ $rc == 0 ]] || { cat "$work/run_pad.log"; fail "scripted run: exit code $rc"; }
pads=$(log_text "$work/run_pad.log" | grep '^demo: pad ' || true)
want=$(printf '%s\n' "demo: pad buttons 00000000 stick 128,128" "demo: pad buttons 00004000 stick 128,128" \
  "demo: pad buttons 00004010 stick 128,128" "demo: pad buttons 00000000 stick 128,128" \
  "demo: pad buttons 00000008 stick 128,128")
[[ $pads == "$want" ]] || { cat "$work/run_pad.log"; fail "scripted pad reports differ: [$pads]"; }
log_text "$work/run_pad.log" | grep -E '^demo: scene ended after [0-9]+ frames \(START\)$' >/dev/null ||
  { cat "$work/run_pad.log"; fail "START did not end the scene"; }
expect_tagged_lines "[entrada]" "$work/run_pad.log"
expect_tagged_lines "[foco]" "$work/run_pad.log"
echo "scripted pad reached the game"

# The title-menu file, read in two pieces that split a text: the PC wording,
# and the game's own with HM_PSP_TEXT set (to any value, 0 included).
expect_title_texts() {  # LOG LINE1 LINE2
  expect_line "$1" "demo: title text Menu"
  expect_line "$1" "demo: title text $2"
  expect_line "$1" "demo: title text $3"
}
expect_title_texts "$work/run.log" "New game data will be created.|Is this OK?" \
  "Saved game data must exist|in order to connect to the Zarnok! Website."
expect_tagged_lines "[texto]" "$work/run.log" \
  "[texto] textos de PC: 2 de 11 trocas encontradas (ISO diferente? os que faltam ficam com o original)"
rc=0
HM_PSP_TEXT=0 timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run_psp_text.log" 2>&1 || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run_psp_text.log")
[[ $rc == 0 ]] || { cat "$work/run_psp_text.log"; fail "exit code $rc with HM_PSP_TEXT"; }
expect_title_texts "$work/run_psp_text.log" "New game data will be created on the Memory Stick%c.|Is this OK?" \
  "Game data must exist on the Memory Stick%c|in order to connect to the Zarnok! Website."
expect_tagged_lines "[texto]" "$work/run_psp_text.log"
echo "system texts in PC wording, and in the game's with HM_PSP_TEXT"

# The same disc with Direct3D 11 and a settings file of its own: the renderer
# starts on Wine's Direct3D and the game still runs to the same picture in
# video memory (the software rasterizer keeps drawing the shown buffer; the
# GPU's own frame read back is gpu_run.sh's), at 1x: llvmpipe draws the
# default 4x slowly on a loaded machine, and no check here depends on it.
rc=0
HM_GPU=1 HM_RES=1 HM_GPU_SKIPNATIVE=0 HM_INI="$(winepath -w "$work/gpu.ini")" timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
  >"$work/run_gpu.log" 2>&1 || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run_gpu.log")
[[ $rc == 0 ]] || { cat "$work/run_gpu.log"; fail "Direct3D 11 run: exit code $rc"; }
log_text "$work/run_gpu.log" | grep '^\[gpu\] Direct3D 11 em: .' >/dev/null || { cat "$work/run_gpu.log"; fail "no adapter line"; }
expect_line "$work/run_gpu.log" "[gpu] renderizador: Direct3D 11"
expect_line "$work/run_gpu.log" "demo: scene ended after 120 frames"
while read -r point color; do
  expect_line "$work/run_gpu.log" "demo: pixel $point $color"
done <"$work/pixels.txt"
echo "demo ran on Direct3D 11"

# Vulkan makes no surface on the render child under Wine 8: the renderer start
# says so and falls back to Direct3D 11, and the game runs on.
rc=0
HM_GPU=2 HM_RES=1 HM_GPU_SKIPNATIVE=0 HM_INI="$(winepath -w "$work/vk.ini")" timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
  >"$work/run_vk.log" 2>&1 || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run_vk.log")
[[ $rc == 0 ]] || { cat "$work/run_vk.log"; fail "Vulkan run: exit code $rc"; }
log_text "$work/run_vk.log" |
  grep '^\[vulkan\] vkCreateWin32SurfaceKHR(g_inst, &ci, nullptr, &g_surf) falhou: VkResult -9 (linha [0-9]*)$' >/dev/null ||
  { cat "$work/run_vk.log"; fail "no surface check message"; }
expect_line "$work/run_vk.log" "[gpu] Vulkan indisponivel"
expect_line "$work/run_vk.log" "[gpu] renderizador: Direct3D 11"
expect_line "$work/run_vk.log" "demo: scene ended after 120 frames"
echo "Vulkan fell back to Direct3D 11"

# Same translation, a disc without the boot executable.
python3 "$root/tests/tools/make_disc.py" --out "$work/noboot.iso" --serial QXEZ-72940 --text PSP_GAME/USRDIR/X.BIN=x
wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$work/noboot.iso")" "$(winepath -w "$prog/noboot")" \
  >"$work/install2.log" 2>&1 || { cat "$work/install2.log"; fail "second installation failed"; }
rc=0
box_escape_start 1
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data noboot >"$work/run2.log" 2>&1 || rc=$?
box_escape_done
expect_line "$work/run2.log" "[run] SYSDIR/BOOT.BIN nao carregou"
expect_line "$work/run2.log" "[msg] Hallowmere 3 Vantor: SYSDIR/BOOT.BIN not found: is this ISO of Zarnok! VQ Hallowmere?"
[[ $rc == 1 ]] || { cat "$work/run2.log"; fail "exit code $rc, expected 1"; }
echo "missing boot executable refused"

# Preparation mode for an outside launcher: its lines on standard output, exit 0 or 1.
expect_prepare() {  # expected-exit-code expected-last-line args...
  local want=$1 line=$2 rc=0
  shift 2
  wine "$prog/HallowmereVantor.exe" --prepare "$@" >"$work/prepare.out" 2>"$work/prepare.err" || rc=$?
  [[ $rc == "$want" ]] || { cat "$work/prepare.out" "$work/prepare.err"; fail "--prepare $*: exit $rc, expected $want"; }
  [[ $(tail -n 1 "$work/prepare.out" | tr -d '\r') == "$line" ]] ||
    { cat "$work/prepare.out"; fail "--prepare $*: last line differs"; }
}
python3 "$root/tests/tools/make_disc.py" --out "$work/other.iso" --serial QXEZ-11111
expect_prepare 0 "progress 1.000 Already built"
expect_prepare 0 "progress 1.000 Already built" "--game=$(winepath -w "$iso")"
expect_prepare 1 "This file is not a PSP disc image (.iso). Pick your own Zarnok! VQ Hallowmere 3 ISO (QXEZ-72940)." \
  --game "$(winepath -w "$work/install.log")"
expect_prepare 1 "This disc image is QXEZ-11111, not Zarnok! VQ Hallowmere 3 (Europe, QXEZ-72940). Pick that one." \
  "--game=$(winepath -w "$work/other.iso")"
rm -rf "$prog/jogo_QXEZ72940"
expect_prepare 1 "The game is not installed yet: pick your Hallowmere 3 ISO (QXEZ-72940) on the setup screen."
echo "preparation mode answers"

# A disc image that cannot be opened: the message, then the launcher (closed: exit 0).
rc=0
box_escape_start 1 close-launcher
wine "$prog/HallowmereVantor.exe" --iso "$(winepath -w "$work/missing.iso")" >"$work/run3.log" 2>&1 || rc=$?
box_escape_done
expect_line "$work/run3.log" "[msg] Hallowmere 3 Vantor: Could not open this file as a UMD ISO."
rc=$(e2e_exit_code "$rc" "$work/run3.log")
[[ $rc == 0 ]] || { cat "$work/run3.log"; fail "exit code $rc for a closed launcher"; }
echo "unreadable disc image reported"
