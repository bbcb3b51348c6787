#!/usr/bin/env bash
# Runs a Windows test program under Wine. Wine's server kills (SIGKILL, status
# 137) a process whose threads have all ended but which has not left a second
# later; on a loaded machine that can follow a complete run. Such an end is the
# run's own when the program's summary says that every test passed.
# On a loaded machine Wine now and then also fails to start the program at all:
# a test program always prints its first line, so a run that printed nothing is
# no verdict and the program runs once more; that second run's verdict stands.
# Usage: wine_test_run.sh PROGRAM [ARGS...]
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The pipe ends only once every writer has closed it, Wine's console host too,
# so the whole output is in the file before it is read.
run_once() {
  wine "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
}
run_once "$@"
if [[ ! -s $out ]]; then
  echo "note: the program printed nothing (status $rc): Wine did not start it; running it once more" >&2
  run_once "$@"
  # Printing nothing twice is no pass: no test ran.
  if [[ ! -s $out ]] && ((rc == 0)); then
    echo "note: the program printed nothing again: no test ran" >&2
    rc=1
  fi
fi
if ((rc == 137)) && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  echo "note: ended by Wine after the program's own end, with every test passed" >&2
  rc=0
fi
exit "$rc"
