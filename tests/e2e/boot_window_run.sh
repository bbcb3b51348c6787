#!/usr/bin/env bash
# End to end under Wine: a disc with the sibling serial whose boot executable
# holds plain C versions of the window system's pure functions at the
# executable's offsets. Run with the replacements off, verified and on: the
# printed results agree, verify mode finds no difference and every function
# was reached.
# Usage: boot_window_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2" QXEZ-38152 jogo
functions=$(grep -c '^  {0x[0-9a-f]*u, f_' "$prog/gen/BOOT.c")

run() {  # NAME VARIABLE=VALUE...
  local name=$1 rc=0
  shift
  env -u HM_DECOMP -u HM_DECOMP_SKIP -u HM_DECOMP_VERIFY -u HM_DECOMP_VERIFY_ONLY "$@" \
    timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo >"$work/$name.log" 2>&1 || rc=$?
  [[ $rc == 0 ]] || { cat "$work/$name.log"; fail "$name: exit code $rc"; }
  # Each result is one write; another thread's line may have begun before it.
  log_text "$work/$name.log" | grep -o 'bw .*' >"$work/$name.results" || true
  grep -xF "bw done" "$work/$name.results" >/dev/null || { cat "$work/$name.log"; fail "$name: missing line: bw done"; }
}
run off HM_DECOMP=off
run verify HM_DECOMP_VERIFY=1
run native

expect_line "$work/off.log" "[decomp] disabled (HM_DECOMP=off)"
if grep -F "does not reach" "$work/off.results" >/dev/null; then fail "the boot image does not reach the fixed data"; fi
results=$(wc -l <"$work/off.results")
((results > 500)) || fail "only $results result lines"
expect_line "$work/verify.log" "[decomp] BOOT: 26 of $functions functions swapped"
expect_line "$work/verify.log" "[decomp] 26 swap(s) active (verify on)"
for name in ConfirmCancelMask ItemSettled FrameVertexCount PlaceRect FindWindowItem StyleDiffers FadeColour \
  WindowAnimationStep; do
  expect_line "$work/verify.log" "[decomp] first call of BOOT.$name"
done
if grep -F "MISMATCH" <(log_text "$work/verify.log") >/dev/null; then
  grep -F "MISMATCH" "$work/verify.log" | head -20
  fail "verify mode found differences"
fi
expect_line "$work/native.log" "[decomp] 26 swap(s) active"
cmp "$work/off.results" "$work/verify.results" || fail "the verified run printed other results"
cmp "$work/off.results" "$work/native.results" || {
  diff "$work/off.results" "$work/native.results" | head -20
  fail "the replacements printed other results than the originals"
}
echo "boot window replacements agree with the references ($results results)"
