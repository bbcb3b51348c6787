#!/usr/bin/env bash
# Start-up hardening end to end under Wine: a disc whose serial is made of path
# characters installs inside the program folder, a relative --data reaches the
# translator whole, and a translator run that writes nothing is a failure.
# Usage: startup_run.sh PROGRAM_FOLDER FAKE_TRANSLATOR WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
outer=$3
rm -rf "$outer"
# Two folders of our own above the program copy: where "jogo_\..\..\.." would land.
e2e_prepare "$1" "$outer/a/b"
logs=$outer/logs
mkdir -p "$logs"

python3 "$root/tests/tools/make_disc.py" --out "$logs/path_serial.iso" \
  --umd-data '\..\-..\..|0000000000000000|0001|G' --text PSP_GAME/SYSDIR/BOOT.BIN=boot
wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$logs/path_serial.iso")" >"$logs/install.log" 2>&1 ||
  { cat "$logs/install.log"; fail "installation failed"; }
expect_line "$logs/install.log" "[instalar] OK"
outside=$(find "$outer" \( -name _disco.tsv -o -name _setores.bin -o -name PSP_GAME \) -not -path "$prog/*")
[[ -z $outside ]] || fail "written outside the program folder: $outside"
[[ -f $prog/jogo/_disco.tsv ]] || fail "not installed into the program's own game folder"
echo "a serial of path characters stays inside the program folder"

# The translator is a stand-in that records how it was started.
cp "$2" "$prog/tools/python.exe.tmp"
mkdir -p "$prog/tools/python"
mv "$prog/tools/python.exe.tmp" "$prog/tools/python/python.exe"
echo "# stand-in" >"$prog/tools/translator/build_modules.py"
printf 'BOOT\tSYSDIR/BOOT.BIN\n' >"$prog/tools/translator/modules_QXEZ72940.tsv"
echo "startup-test-1" >"$prog/tools/translator_version.txt"
python3 "$root/tests/tools/make_disc.py" --out "$logs/game.iso" --serial QXEZ-72940 --text PSP_GAME/SYSDIR/BOOT.BIN=boot
wine "$prog/HallowmereVantor.exe" --install "$(winepath -w "$logs/game.iso")" >"$logs/install2.log" 2>&1 ||
  { cat "$logs/install2.log"; fail "second installation failed"; }

rc=0
box_escape_start 1  # the stand-in's output does not compile: a message box
(cd "$logs" && HM_FAKE_MODE=ok timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940) \
  >"$logs/run.log" 2>&1 || rc=$?
box_escape_done
expect_line "$prog/tools/fake_start.txt" "HM_JOGO=$(winepath -w "$prog")\\jogo_QXEZ72940"
[[ -f $prog/gen/QXEZ72940/translated.stamp ]] || { cat "$logs/run.log"; fail "the translation was not stamped"; }
echo "a relative game folder reaches the translator whole"

echo "startup-test-2" >"$prog/tools/translator_version.txt"
rc=0
box_escape_start 1
HM_FAKE_MODE=silent timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$logs/run2.log" 2>&1 || rc=$?
box_escape_done
expect_line "$logs/run2.log" "[msg] Hallowmere 3 Vantor: The translator failed (see the log in logs\\)."
[[ $rc == 1 ]] || { cat "$logs/run2.log"; fail "exit code $rc, expected 1"; }
[[ ! -e $prog/gen/QXEZ72940/translated.stamp ]] || fail "a run that wrote nothing was stamped"
echo "a translator run that writes nothing fails"
