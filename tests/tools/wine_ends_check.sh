#!/usr/bin/env bash
# How the test scripts take a program's end under Wine, with a stand-in for
# wine on PATH: Wine's server ending (status 137) a program that had finished
# its run counts as that run's own end only when the program said so itself; a
# run that printed nothing (Wine did not start the program) is run once more;
# a control-channel driver waits for a reply while the program runs, and fails
# at once when it ends without one.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The stand-in's Nth start plays the Nth of $RUNS (runs separated by ;): its
# lines (separated by |), then its end, a status or "kill". Each start adds a
# line to $STARTS.
mkdir "$tmp/bin"
cat >"$tmp/bin/wine" <<'SH'
#!/usr/bin/env bash
echo >>"$STARTS"
IFS=';' read -ra runs <<<"$RUNS"
run=${runs[$(($(wc -l <"$STARTS") - 1))]}
[[ $run == *'|'* ]] && tr '|' '\n' <<<"${run%|*}"
end=${run##*|}
[[ $end == kill ]] && kill -9 $$
exit "$end"
SH
chmod +x "$tmp/bin/wine"
lines_of() {  # RUN...: the lines the runs print, in order
  local run
  for run; do [[ $run == *'|'* ]] && tr '|' '\n' <<<"${run%|*}"; done
}

# Wine's end of a gtest program: the status the script gives ; the starts it
# makes ; the stand-in's runs. A second start comes only after a run that
# printed nothing, and says so on standard error.
while IFS=';' read -r want starts runs; do
  rm -f "$tmp/starts"
  got=0
  PATH="$tmp/bin:$PATH" RUNS=$runs STARTS="$tmp/starts" bash "$root/tests/support/wine_test_run.sh" prog.exe \
    >"$tmp/out" 2>"$tmp/err" || got=$?
  case_is="runs [$runs]"
  [[ $got == "$want" ]] || { cat "$tmp/out" "$tmp/err"; fail "$case_is: status $got, want $want"; }
  [[ $(wc -l <"$tmp/starts") == "$starts" ]] || fail "$case_is: $(wc -l <"$tmp/starts") starts, want $starts"
  IFS=';' read -ra played <<<"$runs"
  [[ $(cat "$tmp/out") == "$(lines_of "${played[@]:0:starts}")" ]] || fail "$case_is: the output was not passed on"
  if ((starts == 2)); then
    grep -q '^note: .*once more$' "$tmp/err" || fail "$case_is: no note of the second start"
  else
    ! grep -q 'once more' "$tmp/err" || fail "$case_is: a second start noted but not made"
  fi
done <<'CASES'
0;1;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|kill
137;1;[  PASSED  ] 1 test.|[  FAILED  ] 1 test, listed below:|kill
137;1;[==========] 2 tests ran.|no summary|kill
0;1;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
1;1;[==========] 2 tests ran.|[  FAILED  ] A.B|1
3;1;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|3
5;1;Running main() from gtest_main.cc|5;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
0;2;1;Running main() from gtest_main.cc|[  PASSED  ] 2 tests.|0
0;2;kill;Running main() from gtest_main.cc|[  PASSED  ] 2 tests.|0
0;2;0;Running main() from gtest_main.cc|[  PASSED  ] 2 tests.|0
0;2;1;Running main() from gtest_main.cc|[  PASSED  ] 2 tests.|kill
137;2;1;Running main() from gtest_main.cc|no summary|kill
1;2;1;Running main() from gtest_main.cc|[  FAILED  ] A.B|1
1;2;1;1;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
1;2;0;0;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
5;2;5;5;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
253;2;253;253;[==========] 2 tests ran.|[  PASSED  ] 2 tests.|0
CASES
echo "gtest programs ended by Wine count as passed only with a passing summary"
echo "a run that printed nothing runs once more, and only once; a run that printed something is the verdict"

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
