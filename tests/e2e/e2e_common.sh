# Sourced by the end-to-end scripts: a private copy of the program folder, a
# disc installed with the program and translated natively, and line checks.
# After e2e_prepare DIST WORK: $prog is the program folder copy, $root the repo.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# These runs check the software picture and video memory: a fresh settings file
# under Wine would start Direct3D 11. A GPU run sets HM_GPU itself.
export HM_GPU=0
# A run that falls back to the launcher asks for no update over the network.
export VANTORLAUNCHER=1

fail() { echo "FAIL: $*"; exit 1; }
# Every run of the program in one test shares what is left of a budget kept
# under ctest's 900 s limit, counted from the script's start (bash's SECONDS).
# A loaded machine's slow runs are waited for instead of ended by a fixed limit
# each; a run that hangs still ends by this bound, its log then shows where.
e2e_budget_s=840
e2e_time_left() {
  local left=$((e2e_budget_s - SECONDS))
  ((left > 0)) || { echo "note: the test's budget of $e2e_budget_s s is spent" >&2; left=1; }
  echo "$left"
}
# Wine's console host passes the program's output on and can still be writing
# a run's log after wine has returned. A log is read once the line looked for
# is in it, or once no process holds the file open any more (then all of it
# is there): never after a pause of a guessed length.
e2e_log_open() {  # FILE: some process still holds it open
  local f
  f=$(readlink -f "$1")
  [[ -n $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$f" -print -quit 2>/dev/null) ]]
}
# The program's standard error is in text mode: lines end in CR LF.
has_line() { tr -d '\r' <"$1" | grep -xF -- "$2" >/dev/null; }
await_line() {  # FILE LINE
  until has_line "$1" "$2" || ! e2e_log_open "$1" || ((SECONDS >= e2e_budget_s)); do sleep 0.1; done
}
# The whole log of a run that has ended, without the CRs.
log_text() {  # FILE
  while e2e_log_open "$1" && ((SECONDS < e2e_budget_s)); do sleep 0.1; done
  tr -d '\r' <"$1"
}
expect_line() { await_line "$1" "$2"; has_line "$1" "$2" || { cat "$1"; fail "missing line: $2"; }; }
# Wine's server kills a process that has not finished exiting a second after
# it asked to (SIGKILL, status 137): on a loaded machine that can come after
# the program's orderly end, which still counts as exit code 0. That end is
# known by the program's last line or, in a run driven through the control
# channel in CTL_FOLDER, by its answer to quit.
e2e_exit_code() {  # RC LOG [CTL_FOLDER]
  if [[ $1 == 137 ]] && { [[ -n ${3:-} && -f $3/quit.answered ]] ||
    { await_line "$2" "$e2e_end_line"; has_line "$2" "$e2e_end_line"; }; }; then
    echo "note: $2: killed by Wine after its orderly end" >&2
    echo 0
  else
    echo "$1"
  fi
}
e2e_end_line="[run] todas as threads terminaram (rc=0)"
# The lines beginning with TAG are exactly the given lines, in this order.
expect_tagged_lines() {  # TAG FILE LINES...
  local tag=$1 file=$2
  shift 2
  local want="" got
  (($#)) && want=$(printf '%s\n' "$@")
  got=$(log_text "$file" | awk -v t="$tag" 'index($0, t) == 1')
  [[ $got == "$want" ]] || { cat "$file"; fail "lines beginning with $tag differ: got [$got], want [$want]"; }
}

e2e_prepare() {  # DIST WORK
  work=$2
  rm -rf "$work"
  mkdir -p "$work/prog"
  cp -r "$1/HallowmereVantor.exe" "$1"/*.dll "$1/tcc" "$1/tools" "$1/include" "$work/prog/"
  prog="$work/prog"
  box_escape="$(dirname "$1")/tools/box_escape.exe"
}

# The program's message boxes are modal: box_escape presses Escape on the next
# COUNT of them; box_escape_done checks that they came and went.
box_escape_start() {  # COUNT [close-launcher]
  wine "$box_escape" "$(winepath -w "$prog/HallowmereVantor.exe")" 60 "$@" >"$work/box_escape.log" 2>&1 &
  box_escape_pid=$!
}
box_escape_done() {
  wait "$box_escape_pid" || { cat "$work/box_escape.log"; fail "no message box was answered"; }
}

# Runs the installed game (QXEZ-72940) driven through the control channel in
# $work/ctl with the caller's environment (variables given before the call go
# with it): the Python driver on standard input gets `ch`, a Channel on that
# folder, and the extra arguments from sys.argv[2]; the game must end with exit
# code 0. Its log is $work/NAME.log.
ctl_drive() {  # NAME [DRIVER-ARG...]
  local name=$1 rc=0 pid
  shift
  rm -rf "$work/ctl" && mkdir -p "$work/ctl"
  (cd "$prog" && HM_CTL="$(winepath -w "$work/ctl")" HM_SEGUNDO_PLANO=1 NO_PACE=1 \
    HM_INI="$(winepath -w "$work/hm.ini")" timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
    >"$work/$name.log" 2>&1) &
  pid=$!
  { printf 'import sys\nsys.path.insert(0, "%s")\nfrom ctl_driver import Channel\nch = Channel(sys.argv[1])\n' \
      "$root/tests/e2e"; cat; } | CTL_PROGRAM_PID=$pid python3 - "$work/ctl" "$@" ||
    { kill "$pid" 2>/dev/null; cat "$work/$name.log"; fail "$name: driver"; }
  wait "$pid" || rc=$?
  rc=$(e2e_exit_code "$rc" "$work/$name.log" "$work/ctl")
  [[ $rc == 0 ]] || { cat "$work/$name.log"; fail "$name: exit code $rc after quit"; }
}

# Installs the disc image into the default folder and translates it (by default
# for QXEZ-72940, installed in jogo_QXEZ72940).
e2e_install_and_translate() {  # ISO [SERIAL FOLDER]
  local serial=${2:-QXEZ-72940} folder=${3:-jogo_QXEZ72940}
  wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$1")" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "installation failed"; }
  expect_line "$work/install.log" "[instalar] OK"
  "$root/scripts/translate.sh" "$prog" "$serial" "$prog/$folder" >"$work/translate.log" 2>&1 ||
    { cat "$work/translate.log"; fail "translation failed"; }
}
