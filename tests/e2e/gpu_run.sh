#!/usr/bin/env bash
# The demo disc under Direct3D 11 with the GPU front end at 2x: the shown
# frame buffer gets write-protected, the demo's own read of its last frame
# faults and brings the GPU frame back, and the pixels it reports are the ones
# the lighting and texture formulas give.
# Usage: gpu_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

rc=0
(cd "$prog" && HM_GPU=1 HM_RES=2 HM_GPU_DEBUG=1 HM_SEGUNDO_PLANO=1 NO_PACE=1 HM_INI=$(winepath -w "$work/hm.ini") \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1) || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run.log")
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
expect_line "$work/run.log" "[gpu] renderizador por GPU ligado"
expect_line "$work/run.log" "demo: scene ended after 120 frames"
log_text "$work/run.log" | grep -E '^\[gpu\] quadro [0-9]+: acesso de leitura a VRAM protegida' >/dev/null ||
  { cat "$work/run.log"; fail "the demo's read of its frame did not go through the protected range"; }
python3 "$root/tests/e2e/demo_scene_pixels.py" >"$work/pixels.txt"
[[ -s $work/pixels.txt ]] || fail "no pixel expectations"
# The GPU's own rounding: each channel within 2 of the formula.
python3 - "$work/pixels.txt" <(log_text "$work/run.log") <<'PY' || fail "pixels differ"
import sys
want = dict(l.split() for l in open(sys.argv[1]) if l.strip())
got = {}
for l in open(sys.argv[2], errors="replace"):
    p = l.strip().split()
    if l.startswith("demo: pixel ") and len(p) == 4:
        got[p[2]] = p[3]
ok = True
for point, color in want.items():
    g = got.get(point)
    near = g is not None and all(abs(int(g[i:i + 2], 16) - int(color[i:i + 2], 16)) <= 2 for i in range(0, 8, 2))
    if not near:
        print(f"pixel {point}: got {g}, want {color}")
        ok = False
sys.exit(0 if ok else 1)
PY
echo "the GPU frame read back through the protected range holds the expected pixels"

# A state saved and loaded through the control channel with the GPU on: the
# frame after it is the same picture both times.
mkdir -p "$work/ctl"
rc=0
(cd "$prog" && HM_CTL=$(winepath -w "$work/ctl") HM_GPU=1 HM_RES=2 HM_SEGUNDO_PLANO=1 NO_PACE=1 \
  HM_INI=$(winepath -w "$work/hm.ini") timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
  >"$work/run_state.log" 2>&1) &
pid=$!
CTL_PROGRAM_PID=$pid python3 "$root/tests/e2e/gpu_state_driver.py" "$work/ctl" "$(winepath -w "$work/shot")" "$work/shot" ||
  { kill "$pid" 2>/dev/null; cat "$work/run_state.log"; fail "state driver"; }
wait "$pid" || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run_state.log" "$work/ctl")
[[ $rc == 0 ]] || { cat "$work/run_state.log"; fail "exit code $rc after quit"; }
expect_line "$work/run_state.log" "[gpu] renderizador por GPU ligado"
echo "a state loaded with the GPU on shows the same frame"
