#!/usr/bin/env bash
# The demo disc driven through the file control channel by a Python driver,
# with its own session log folder and settings file; then the session log.
# Usage: ctl_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

mkdir -p "$work/ctl" "$work/logs"
rc=0
HM_CTL=$(winepath -w "$work/ctl") HM_LOG_DIR=$(winepath -w "$work/logs") HM_INI=$(winepath -w "$work/hm.ini") \
  HM_RES=1 HM_GPU=0 HM_SEGUNDO_PLANO=1 NO_PACE=1 \
  timeout 300 wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 &
pid=$!
python3 "$root/tests/e2e/ctl_driver.py" "$work/ctl" "$(winepath -w "$work/shot.bmp")" "$work/shot.bmp" ||
  { kill "$pid" 2>/dev/null; cat "$work/run.log"; fail "driver"; }
wait "$pid" || rc=$?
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
