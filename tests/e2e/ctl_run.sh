#!/usr/bin/env bash
# The demo disc driven through the file control channel by a Python driver,
# with its own session log folder and settings file; then the session log.
# Usage: ctl_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

mkdir -p "$work/ctl" "$work/logs"
echo "# diagnostic mode: the system monitor" >"$prog/diag.txt"
rc=0
HM_CTL=$(winepath -w "$work/ctl") HM_LOG_DIR=$(winepath -w "$work/logs") HM_INI=$(winepath -w "$work/hm.ini") \
  HM_RES=1 HM_GPU=0 HM_SEGUNDO_PLANO=1 NO_PACE=1 \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 &
pid=$!
CTL_PAUSE=6.5 CTL_PROGRAM_PID=$pid python3 "$root/tests/e2e/ctl_driver.py" "$work/ctl" "$(winepath -w "$work/shot.bmp")" "$work/shot.bmp" ||
  { kill "$pid" 2>/dev/null; cat "$work/run.log"; fail "driver"; }
wait "$pid" || rc=$?
rc=$(e2e_exit_code "$rc" "$work/run.log" "$work/ctl")
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc after quit"; }

logs=("$work"/logs/sessao_*.log)
[[ ${#logs[@]} == 1 && -f ${logs[0]} ]] || fail "expected one session log in $work/logs"
log=${logs[0]}
name=$(basename "$log" .log)
[[ $name =~ ^sessao_[0-9]{8}_[0-9]{6}$ ]] || fail "session name $name"
[[ $(head -n 1 "$log" | tr -d '\r') == "[diag] sessao $name (log, entradas e copia do save em $(winepath -w "$work/logs")\\)" ]] ||
  { head -n 3 "$log"; fail "first line of the session log"; }
grep -q '^\[sys\] CPU: ' "$log" || fail "no machine report in the log"
expect_line "$log" "demo: boot"
expect_line "$log" "demo: pad buttons 00004000 stick 128,128"
grep -q '^\[snap\] quadro [0-9]* gravado' "$log" || fail "no snapshot line"
[[ -f $work/logs/$name.inputs ]] || fail "no .inputs file"
echo "session log holds the tee'd lines"

# The 6.5 s pause in the channel: a watchdog dump with the thread table, one
# per stalled frame (a loaded machine may stall other frames past 5 s too, each
# with a dump of its own), and the monitor's lines of the diagnostic mode.
dumped=$(log_text "$log" | sed -n 's/^\[watchdog\] nenhum quadro apresentado ha 5 s (quadro \([0-9]*\),.*/\1/p')
[[ -n $dumped ]] || { cat "$log"; fail "expected a watchdog dump"; }
[[ -z $(sort <<<"$dumped" | uniq -d) ]] || { cat "$log"; fail "one stalled frame dumped more than once: $dumped"; }
grep -q '^---- threads (t=' "$log" || fail "no thread table in the dump"
grep -q '^\[mon\] CPU [0-9]*% of one core' "$log" || { cat "$log"; fail "no monitor line"; }
echo "watchdog and monitor wrote their lines"
rm "$prog/diag.txt"

# Test switches without the channel: a snapshot, a video-memory dump and a
# memory dump at frame 10, a poke outside the committed memory, the orderly
# quit at frame 12.
rc=0
(cd "$prog" && SNAP_FRAME=10 VRAM_DUMP=4000000,512,480,272 MEM_DUMP=10 HM_POKE=10:2000000:1 EXIT_FRAME=12 \
  HM_LOG_DIR=$(winepath -w "$work/logs2") HM_INI=$(winepath -w "$work/hm.ini") HM_RES=1 HM_GPU=0 HM_SEGUNDO_PLANO=1 \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run2.log" 2>&1) || rc=$?
[[ $rc == 0 ]] || { cat "$work/run2.log"; fail "exit code $rc with EXIT_FRAME"; }
expect_line "$work/run2.log" "[snap] quadro 10 gravado"
grep -q '^\[display\] HM_POKE fora da memoria do jogo: 02000000' <(log_text "$work/run2.log") ||
  { cat "$work/run2.log"; fail "no line for the poke outside memory"; }
[[ $(stat -c %s "$prog/gen/snap_10.bmp") == $((54 + 480 * 272 * 3)) ]] || fail "snapshot size"
[[ $(stat -c %s "$prog/gen/vram_10.bmp") == $((54 + 480 * 272 * 4)) ]] || fail "video-memory dump size"
[[ $(stat -c %s "$prog/gen/mem_10.bin") == $((24 * 1024 * 1024)) ]] || fail "memory dump size"
! grep -q 'demo: done' <(log_text "$work/run2.log") || fail "the run went on past EXIT_FRAME"
echo "test switches wrote their files and quit at frame 12"
