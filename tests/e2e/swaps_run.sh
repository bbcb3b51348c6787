#!/usr/bin/env bash
# End to end under Wine: a disc with the sibling serial (the one the native
# replacements are written for) and a small boot program of ours, installed as
# "jogo", translated natively and run with the replacement switches.
# Usage: swaps_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2" QXEZ-38152 jogo
# Library functions the replacements call by import name get their names.
for name in sprintf strlen; do
  grep -qF "\"SysclibForUser\", \"$name\"}" "$prog/gen/BOOT.c" || fail "the translation does not name the import $name"
done

run_with_decomp() {  # HM_DECOMP-value expected-decomp-lines...
  local value=$1 rc=0
  shift
  HM_DECOMP=$value timeout 120 wine "$prog/HallowmereVantor.exe" --data jogo >"$work/run.log" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { cat "$work/run.log"; fail "HM_DECOMP=$value: exit code $rc"; }
  expect_line "$work/run.log" "swaps boot: ok"
  expect_tagged_lines "[decomp]" "$work/run.log" "$@"
}
run_with_decomp off "[decomp] disabled (HM_DECOMP=off)"
run_with_decomp none "[decomp] 0 swap(s) active"
echo "replacement switches answered on the sibling disc"
