#!/usr/bin/env bash
# The pacing under Wine with Direct3D 11: a scene whose sprite moves a fixed
# step per real frame, a new frame every second vertical blank. The
# composition's 60 Hz rhythm fits and is logged once (not without pacing,
# not on the software renderer); presents are counted per frame, never per
# second. With the frame interpolation (HM_PACING_INTERP=0 leaves it out) every
# new frame shows its intermediate ('M') and then the real frame ('R'), an
# intermediate can be written as a picture, and the self-test's error stays
# well below holding the real frame.
# Usage: pacing_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"
interp=${HM_PACING_INTERP:-1}

# At 1x internal resolution: the rhythm is what is checked, and on a loaded
# machine llvmpipe takes a quarter of a second for each frame at the default 4x.
run() {  # LOG VAR=VALUE...
  local log=$1
  shift
  local rc=0
  (cd "$prog" && env HM_RES=1 "$@" HM_SEGUNDO_PLANO=1 HM_INI="$(winepath -w "$work/hm.ini")" \
    timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/$log" 2>&1) || rc=$?
  rc=$(e2e_exit_code "$rc" "$work/$log")
  [[ $rc == 0 ]] || { cat "$work/$log"; fail "exit code $rc ($log)"; }
  expect_line "$work/$log" "pacing: scene ended"
}
monitor_lines() { log_text "$work/$1" | grep -c '^\[ritmo\] monitor ' || true; }
# The presents' marks in order: "frame mark" per line.
presents() { log_text "$work/$1" | awk '$1 == "[present]" { print $5, $4 }'; }

# A loaded test machine makes every step slow: the load control would then
# rightly suspend the intermediates, so it is kept out of these runs.
run paced.log HM_GPU=1 HM_FPS=60 HM_PRESENT_LOG=1 HM_INTERP_NOSUSP=1
expect_line "$work/paced.log" "[gpu] renderizador por GPU ligado"
[[ $(monitor_lines paced.log) == 1 ]] || { cat "$work/paced.log"; fail "one monitor line expected"; }
log_text "$work/paced.log" | grep -E '^\[ritmo\] monitor 60\.00 Hz: quadros a [0-9.]+/s \(1 atualizacao\(oes\) cada\), apresentacoes na fase 0\.80 das atualizacoes$' >/dev/null ||
  { cat "$work/paced.log"; fail "the 60 Hz rhythm was not taken"; }
presents paced.log >"$work/paced.txt"
python3 - "$work/paced.txt" "$interp" <<'PY' || fail "presents of the paced run"
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
interp = sys.argv[2] == "1"
per_frame = {}
for frame, mark in rows:
    per_frame[frame] = per_frame.get(frame, 0) + 1
if not rows:
    sys.exit("no presents logged")
if max(per_frame.values()) > 2:
    sys.exit(f"more than two presents in one frame: {per_frame}")
marks = "".join(m for f, m in rows if int(f) > 30)
if not interp:
    if "M" in marks:
        sys.exit("an intermediate without the interpolation")
    print(f"{len(rows)} real presents, at most {max(per_frame.values())} per frame")
    sys.exit(0)
if "MM" in marks or "RRR" in marks:
    sys.exit(f"intermediates and real frames do not alternate: {marks}")
if marks.count("M") < 30:
    sys.exit(f"too few intermediates: {marks}")
print(f"{marks.count('M')} intermediates, each followed by its real frame")
PY

run nopace.log HM_GPU=1 HM_FPS=60 NO_PACE=1
[[ $(monitor_lines nopace.log) == 0 ]] || { cat "$work/nopace.log"; fail "a monitor line without pacing"; }
run software.log HM_GPU=0 HM_FPS=60
[[ $(monitor_lines software.log) == 0 ]] || { cat "$work/software.log"; fail "a monitor line on the software renderer"; }

run fps30.log HM_GPU=1 HM_FPS=30 HM_PRESENT_LOG=1
presents fps30.log >"$work/fps30.txt"
[[ -s $work/fps30.txt ]] || fail "no presents at 30 FPS"
! grep ' M$' "$work/fps30.txt" >/dev/null || fail "an intermediate at 30 FPS"
echo "the monitor's rhythm is taken once; 30 FPS presents real frames only"

if [[ $interp == 1 ]]; then
  mkdir -p "$prog/gen"
  run snap.log HM_GPU=1 HM_FPS=60 HM_INTERP_NOSUSP=1 HM_INTERP_SNAP=60,61,62,63,64,65 HM_INTERP_SELFTEST=1 HM_INTERP_SELFTEST_V=1
  ls "$prog"/gen/interp_*.bmp >/dev/null 2>&1 || { cat "$work/snap.log"; fail "no intermediate picture written"; }
  log_text "$work/snap.log" | python3 -c '
import re, sys
err = hold = 0.0
n = 0
for l in sys.stdin:
    m = re.match(r"\[selftest\] vb \d+: erro ([0-9.]+)% \(hold ([0-9.]+)%\)", l)
    if m:
        err += float(m.group(1)); hold += float(m.group(2)); n += 1
if n == 0 or hold <= 0 or err > 0.5 * hold:
    sys.exit(f"self-test: {n} frames, error {err}, hold {hold}")
print(f"self-test over {n} frames: error {err / n:.2f}%, hold {hold / n:.2f}%")
' || fail "self-test"
fi
