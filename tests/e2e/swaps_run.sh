#!/usr/bin/env bash
# End to end under Wine: a disc with the sibling serial (the one the native
# replacements are written for) and a small boot program of ours, installed as
# "jogo", translated natively and run with the replacement switches.
# Usage: swaps_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
# The disc carries modules named libfield, libtitle and libstory: the translator table lists them, as the sibling
# disc's would.
printf 'libfield\tUSRDIR/FIELD.PRX\t091C4600\n' >>"$prog/tools/translator/modules.tsv"
printf 'libtitle\tUSRDIR/TITLE.PRX\t08EFCA00\n' >>"$prog/tools/translator/modules.tsv"
printf 'libstory\tUSRDIR/STORY.PRX\t08EFCA00\n' >>"$prog/tools/translator/modules.tsv"
e2e_install_and_translate "$2" QXEZ-38152 jogo
# Library functions the replacements call by import name get their names.
for name in sprintf strlen; do
  grep -qF "\"SysclibForUser\", \"$name\"}" "$prog/gen/BOOT.c" || fail "the translation does not name the import $name"
done

run_with_decomp() {  # HM_DECOMP-value expected-decomp-lines...
  local value=$1 rc=0
  shift
  if [[ $value == "(unset)" ]]; then
    (unset HM_DECOMP; timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo >"$work/run.log" 2>&1) || rc=$?
  else
    HM_DECOMP=$value timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo >"$work/run.log" 2>&1 || rc=$?
  fi
  [[ $rc == 0 ]] || { cat "$work/run.log"; fail "HM_DECOMP=$value: exit code $rc"; }
  expect_line "$work/run.log" "swaps boot: ok"
  expect_tagged_lines "[decomp]" "$work/run.log" "$@"
}
run_with_decomp off "[decomp] disabled (HM_DECOMP=off)"
run_with_decomp none "[decomp] 0 swap(s) active"

# Every field, title and story replacement survives into the shipped program and binds
# to its module: as many as each table lists (the boot module's own are skipped).
module_lines=()
total=0
for module in field story title; do
  rows=$(grep -c "^ *{\"lib$module\\." "$root/tests/swaps/registrations/$module.h" || true)
  functions=$(grep -c '^  {0x[0-9a-f]*u, f_' "$prog/gen/lib$module.c")
  ((rows > 0)) && module_lines+=("[decomp] lib$module: $rows of $functions functions swapped")
  total=$((total + rows))
done
# The duel and character-list modules are not on this disc: each is named once, with its records.
for file in charalist duel_draw duel_eng duel_mgr duelrecord; do
  table="$root/tests/swaps/registrations/$file.h"
  name=$(grep -m1 -o '^ *{"[^"]*", "[^"]*"' "$table" | sed 's/.*, "//; s/"$//')
  rows=$(grep -c '^ *{"lib' "$table" || true)
  module_lines+=("[decomp] $name: $rows substituicoes registradas, modulo nao compilado (tools/translator/modules.tsv)")
done
export HM_DECOMP_SKIP=BOOT.
run_with_decomp "(unset)" "${module_lines[@]}" "[decomp] $total swap(s) active"
unset HM_DECOMP_SKIP
echo "replacement switches answered on the sibling disc"
