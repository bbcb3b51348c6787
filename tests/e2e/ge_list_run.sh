#!/usr/bin/env bash
# End to end under Wine: a disc whose boot program draws through display lists
# (stall, resumption, deferred list, finish callback) and checks video memory
# itself; installed, translated natively and run to the end.
# Usage: ge_list_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

# The program checks that a list without a stall address waits for the sync: the default.
unset HM_GE_DEFER
rc=0
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 || rc=$?
for line in "ge: ok" "[run] todas as threads terminaram (rc=0)"; do
  expect_line "$work/run.log" "$line"
done
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
echo "display lists drew what the program expected"
