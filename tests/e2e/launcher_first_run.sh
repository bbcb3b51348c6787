#!/usr/bin/env bash
# A new user's first run under Wine: the program started without arguments
# opens its launcher, which asks for the disc image; INSTALL AND PLAY installs
# it, runs the translator (a stand-in that puts back the demo's translation
# made natively beforehand) and starts the game, which runs the demo to its end.
# Usage: launcher_first_run.sh PROGRAM_FOLDER DEMO_ISO FAKE_TRANSLATOR LAUNCHER_USER WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$5"
iso=$2 user=$4

# The demo translated natively beforehand, from a copy installed elsewhere.
wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$iso")" "$(winepath -w "$work/scratch")" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "scratch installation failed"; }
"$root/scripts/translate.sh" "$prog" QXEZ-72940 "$work/scratch" >"$work/translate.log" 2>&1 ||
  { cat "$work/translate.log"; fail "translation failed"; }
rm -rf "$work/scratch"
gen=$prog/gen/QXEZ72940
mv "$gen/modulos.tsv" "$gen/modulos.keep"
rm -f "$gen/translated.stamp"
mkdir -p "$prog/tools/python"
cp "$3" "$prog/tools/python/python.exe"

rc=0
wine "$user" "$(winepath -w "$prog/HallowmereVantor.exe")" "$(winepath -w "$iso")" >"$work/user.log" 2>&1 &
user_pid=$!
HM_FAKE_MODE=restore timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" >"$work/launcher.log" 2>&1 || rc=$?
wait "$user_pid" || { cat "$work/user.log" "$work/launcher.log"; fail "the user's steps"; }
cat "$work/user.log"
[[ $rc == 0 ]] || { cat "$work/launcher.log"; fail "launcher exit code $rc"; }
[[ -f $prog/jogo_QXEZ72940/_disco.tsv ]] || fail "not installed into the program folder"
[[ -f $gen/translated.stamp ]] || fail "the translation was not stamped"
expect_line "$prog/tools/fake_start.txt" "HM_JOGO=$(winepath -w "$prog")\\jogo_QXEZ72940"
tr -d '\r' <"$prog/hallowmere_vantor.ini" | grep -xF "iso=$(winepath -w "$iso")" >/dev/null ||
  { cat "$prog/hallowmere_vantor.ini"; fail "the chosen disc image was not remembered"; }
# The session logs of the launcher and of the game it started.
cat "$prog"/logs/sessao_*.log >"$work/sessions.log"
for line in "demo: boot" "demo: scene ended after 120 frames" "[run] todas as threads terminaram (rc=0)"; do
  expect_line "$work/sessions.log" "$line"
done
echo "first run: chosen, installed, translated, played to the end"
