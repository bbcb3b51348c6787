#!/usr/bin/env bash
# End to end under Wine: a disc with the sibling serial (the one the native
# replacements are written for) and a small boot program of ours, installed as
# "jogo", translated natively and run with the replacement switches.
# Usage: swaps_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
# The disc carries modules named libfield and libtitle: the translator table lists them, as the sibling disc's would.
printf 'libfield\tUSRDIR/FIELD.PRX\t091C4600\n' >>"$prog/tools/translator/modules.tsv"
printf 'libtitle\tUSRDIR/TITLE.PRX\t08EFCA00\n' >>"$prog/tools/translator/modules.tsv"
e2e_install_and_translate "$2" QXEZ-38152 jogo
# Library functions the replacements call by import name get their names.
for name in sprintf strlen; do
  grep -qF "\"SysclibForUser\", \"$name\"}" "$prog/gen/BOOT.c" || fail "the translation does not name the import $name"
done

run_with_decomp() {  # HM_DECOMP-value expected-decomp-lines...
  local value=$1 rc=0
  shift
  if [[ $value == "(unset)" ]]; then
    (unset HM_DECOMP; timeout 120 wine "$prog/HallowmereVantor.exe" --data jogo >"$work/run.log" 2>&1) || rc=$?
  else
    HM_DECOMP=$value timeout 120 wine "$prog/HallowmereVantor.exe" --data jogo >"$work/run.log" 2>&1 || rc=$?
  fi
  [[ $rc == 0 ]] || { cat "$work/run.log"; fail "HM_DECOMP=$value: exit code $rc"; }
  expect_line "$work/run.log" "swaps boot: ok"
  expect_tagged_lines "[decomp]" "$work/run.log" "$@"
}
run_with_decomp off "[decomp] disabled (HM_DECOMP=off)"
run_with_decomp none "[decomp] 0 swap(s) active"

# Every field and title replacement survives into the shipped program and binds
# to its module: as many as each table lists (the boot module's own are skipped).
module_line() {  # MODULE TABLE: sets rows and line
  rows=$(grep -c "^ *{\"$1\\." "$root/tests/swaps/registrations/$2" || true)
  local functions
  functions=$(grep -c '^  {0x[0-9a-f]*u, f_' "$prog/gen/$1.c")
  line=()
  ((rows > 0)) && line=("[decomp] $1: $rows of $functions functions swapped")
  return 0
}
module_line libfield field.h
field_rows=$rows
field_line=("${line[@]}")
module_line libtitle title.h
title_rows=$rows
title_line=("${line[@]}")
export HM_DECOMP_SKIP=BOOT.
run_with_decomp "(unset)" "${field_line[@]}" "${title_line[@]}" "[decomp] $((field_rows + title_rows)) swap(s) active"
unset HM_DECOMP_SKIP
echo "replacement switches answered on the sibling disc"
