#!/usr/bin/env bash
# End to end under Wine with a stand-in companion launcher: the demo disc with
# fast_forward=2 in cheats.ini (hello, the casual mark, a rule set answered),
# then a disc whose boot program opens the first staff-roll movie ("credits").
# Usage: achievements_run.sh PROGRAM_FOLDER STAFFROLL_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
build=$(cd "$1/.." && pwd)
companion="$build/tools/vl_companion.exe"
e2e_install_and_translate "$build/demo/demo.iso"

printf 'enabled=1\nfast_forward=2\n' >"$prog/cheats.ini"
cat >"$work/script.txt" <<'SCRIPT'
{"t":"list","achievements":[{"id":1,"trigger":"0xH0010=5"},{"id":2,"trigger":"garbage"},{"id":3,"trigger":"0xH0010=5"},{"id":4,"trigger":"0xX"}],"unlocked":[3]}
{"t":"quiet"}
{"t":"peek","address":0,"size":4,"seq":1}
SCRIPT
transcript="$work/transcript.txt"
rc=0
(cd "$prog" && timeout "$(e2e_time_left)" wine "$companion" "$(winepath -w "$transcript")" "$(winepath -w "$work/script.txt")" \
  "$(winepath -w "$prog/HallowmereVantor.exe")" --data jogo_QXEZ72940) >"$work/run.log" 2>&1 || rc=$?
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
expect_line "$work/run.log" "[ach] VantorLauncher: conectado (Vantor Achievements)"
expect_line "$transcript" '{"t":"hello","sdk":1,"console":"","memory":false,"game":"hallowmere-3-vantor","version":"0.8.7"}'
expect_line "$transcript" '{"t":"casual","reason":"speedhack"}'
expect_line "$transcript" '{"t":"broken","id":2,"why":"rule didn'"'"'t parse"}'
expect_line "$transcript" '{"t":"broken","id":4,"why":"rule didn'"'"'t parse"}'
expect_line "$transcript" '{"t":"list_ok","rules":1,"boards":0,"presence":false}'
[[ $(head -n 1 "$transcript") == '{"t":"hello",'* ]] || { cat "$transcript"; fail "hello is not the first line"; }
if grep -F '"t":"mem"' "$transcript" >/dev/null; then cat "$transcript"; fail "a peek was answered without a memory reader"; fi
[[ $(grep -c '"t":"broken"' "$transcript") == 2 ]] || { cat "$transcript"; fail "one broken line per rejected rule"; }
if grep -F 'trigger' "$work/run.log" >/dev/null; then cat "$work/run.log"; fail "the messages reached the log"; fi
echo "the companion got hello, the speedhack mark and the rule set's answer"

# The staff-roll disc: its movie open becomes the event "credits".
rm -rf "$prog/jogo_QXEZ72940"
e2e_install_and_translate "$2"
rc=0
(cd "$prog" && timeout "$(e2e_time_left)" wine "$companion" "$(winepath -w "$transcript")" "$(winepath -w "$work/script.txt")" \
  "$(winepath -w "$prog/HallowmereVantor.exe")" --data jogo_QXEZ72940) >"$work/staffroll.log" 2>&1 || rc=$?
[[ $rc == 0 ]] || { cat "$work/staffroll.log"; fail "staff roll: exit code $rc"; }
expect_line "$work/staffroll.log" "staffroll: opened"
expect_line "$work/staffroll.log" "[ach] filme HM3_staffroll_a -> evento credits"
tr -d '\r' <"$transcript" | grep -E '^\{"t":"event","name":"credits","frame":[0-9]+\}$' >/dev/null ||
  { cat "$transcript"; fail "no credits event"; }
echo "opening the staff roll sent the credits event"
