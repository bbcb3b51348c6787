#!/usr/bin/env bash
# How the test scripts take a program's end under Wine, with a stand-in for
# wine on PATH: Wine's server ending (status 137) a program that had finished
# its run counts as that run's own end only when the program said so itself;
# a control-channel driver waits for a reply while the program runs, and fails
# at once when it ends without one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The stand-in prints $OUT (lines separated by |) and ends with $END: a status, or "kill".
mkdir "$tmp/bin"
cat >"$tmp/bin/wine" <<'SH'
#!/usr/bin/env bash
tr '|' '\n' <<<"$OUT"
[[ $END == kill ]] && kill -9 $$
exit "$END"
SH
chmod +x "$tmp/bin/wine"

# Wine's end of a gtest program: OUT | END | the status the run gives.
while IFS='|' read -r out1 out2 end want; do
  got=0
  PATH="$tmp/bin:$PATH" OUT="$out1|$out2" END=$end bash "$root/tests/support/wine_test_run.sh" prog.exe \
    >"$tmp/out" 2>&1 || got=$?
  [[ $got == "$want" ]] || { cat "$tmp/out"; fail "test program printing [$out1][$out2], ending $end: $got, want $want"; }
  grep -qF -- "$out1" "$tmp/out" || fail "the program's output was not passed on"
done <<'CASES'
[==========] 2 tests ran.|[  PASSED  ] 2 tests.|kill|0
[  PASSED  ] 1 test.|[  FAILED  ] 1 test, listed below:|kill|137
[==========] 2 tests ran.|no summary|kill|137
[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0|0
[==========] 2 tests ran.|[  FAILED  ] A.B|1|1
[==========] 2 tests ran.|[  PASSED  ] 2 tests.|3|3
CASES
echo "gtest programs ended by Wine count as passed only with a passing summary"

# The end-to-end scripts' rule: 137 is the program's own end only after its last line.
(
  . "$root/tests/e2e/e2e_common.sh"
  printf 'x\r\n%s\r\n' "$e2e_end_line" >"$tmp/ended.log"
  printf 'x\r\n' >"$tmp/cut.log"
  [[ $(e2e_exit_code 137 "$tmp/ended.log" 2>/dev/null) == 0 ]] || fail "137 after the end line"
  [[ $(e2e_exit_code 137 "$tmp/cut.log" 2>/dev/null) == 137 ]] || fail "137 before the end line"
  [[ $(e2e_exit_code 5 "$tmp/ended.log" 2>/dev/null) == 5 ]] || fail "a crash after the end line"
  mkdir "$tmp/driven"
  [[ $(e2e_exit_code 137 "$tmp/cut.log" "$tmp/driven" 2>/dev/null) == 137 ]] || fail "137 with quit not answered"
  touch "$tmp/driven/quit.answered"
  [[ $(e2e_exit_code 137 "$tmp/cut.log" "$tmp/driven" 2>/dev/null) == 0 ]] || fail "137 after quit was answered"
  [[ $(e2e_exit_code 5 "$tmp/cut.log" "$tmp/driven" 2>/dev/null) == 5 ]] || fail "a crash after quit was answered"
) || exit 1
echo "end-to-end runs ended by Wine count only after the program's last line or its answer to quit"

# A driver of the control channel, against a stand-in program that replies late or never.
cat >"$tmp/program.py" <<'PY'
import os, sys, time
folder, delay, replies = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "1"
cmd = os.path.join(folder, "cmd.txt")
while not os.path.exists(cmd):
    time.sleep(0.01)
cid = open(cmd).read().split()[0]
time.sleep(delay)
if replies:
    open(os.path.join(folder, "resp.txt"), "w").write(cid + " ok 7 late")
PY
drive() {  # DELAY REPLIES: the driver's status
  rm -rf "$tmp/ctl" && mkdir "$tmp/ctl"
  python3 "$tmp/program.py" "$tmp/ctl" "$1" "$2" &
  local pid=$! rc=0
  CTL_PROGRAM_PID=$pid python3 - "$tmp/ctl" "$root/tests/e2e" >"$tmp/driver.out" 2>&1 <<'PY' || rc=$?
import os
import sys
sys.path.insert(0, sys.argv[2])
import ctl_driver
ctl_driver.TIMEOUT_S = 0.5  # what a driver without the program's id would wait
print(ctl_driver.Channel(sys.argv[1]).ok(os.environ.get("COMMAND", "ping")))
PY
  wait "$pid"
  return "$rc"
}
drive 2 1 || { cat "$tmp/driver.out"; fail "a reply later than the fixed wait was not waited for"; }
grep -qF "(7, 'late')" "$tmp/driver.out" || fail "the late reply was not read"
[[ ! -e $tmp/ctl/quit.answered ]] || fail "an answer to ping taken for an answer to quit"
COMMAND=quit drive 0 1 || { cat "$tmp/driver.out"; fail "quit"; }
[[ -e $tmp/ctl/quit.answered ]] || fail "an answered quit left no mark"
! drive 1 0 || fail "a program that ended without a reply was waited for"
grep -qF "no reply to 'ping'" "$tmp/driver.out" || fail "no failure line"
echo "control-channel drivers wait while the program runs, and no longer"
