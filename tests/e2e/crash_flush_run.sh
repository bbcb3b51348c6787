#!/usr/bin/env bash
# End to end under Wine: a boot program writes seven lines to a file and then
# faults; the crash report is printed and the seven lines are in the file.
# Usage: crash_flush_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"
mkdir -p "$prog/ms0"

rc=0
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 || rc=$?
expect_line "$work/run.log" "crash: seven lines written"
log_text "$work/run.log" | grep '^\[CRASH\] excecao 0xc0000005, acesso em .* (end PSP 0x02000000)$' >/dev/null ||
  { cat "$work/run.log"; fail "no crash report for guest 0x02000000"; }
[[ $rc != 0 ]] || { cat "$work/run.log"; fail "the fault ended with exit code 0"; }
expected=$(for i in 1 2 3 4 5 6 7; do echo "line $i of 7"; done)
[[ "$(cat "$prog/ms0/crash_lines.txt" 2>/dev/null)" == "$expected" ]] ||
  { cat "$work/run.log"; echo "file:"; cat "$prog/ms0/crash_lines.txt" 2>/dev/null; fail "the lines written before the crash are lost"; }
echo "lines written before the crash reached the file"
