#!/usr/bin/env bash
# End to end under Wine: a disc whose boot program draws through display lists
# (stall, resumption, deferred list, finish callback) and checks video memory
# itself; installed, translated natively and run to the end.
# Usage: ge_list_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$1 iso=$2 work=$3
rm -rf "$work"
mkdir -p "$work/prog"
cp -r "$dist/HallowmereVantor.exe" "$dist/tcc" "$dist/tools" "$dist/include" "$work/prog/"
prog="$work/prog"
fail() { echo "FAIL: $*"; exit 1; }
expect_line() { tr -d '\r' <"$1" | grep -qxF -- "$2" || { cat "$1"; fail "missing line: $2"; }; }

wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$iso")" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "installation failed"; }
expect_line "$work/install.log" "[instalar] OK"
"$root/scripts/translate.sh" "$prog" QXEZ-72940 "$prog/jogo_QXEZ72940" >"$work/translate.log" 2>&1 ||
  { cat "$work/translate.log"; fail "translation failed"; }

# The program checks that a list without a stall address waits for the sync: the default.
unset HM_GE_DEFER
rc=0
timeout 120 wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1 || rc=$?
for line in "ge: ok" "[run] todas as threads terminaram (rc=0)"; do
  expect_line "$work/run.log" "$line"
done
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
echo "display lists drew what the program expected"
