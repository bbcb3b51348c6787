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

# A translated module cut inside a function body: the compiler rejects it once,
# and start-up shows its compile-failure message and ends with 1, with the
# object cache and without it.
gen=$prog/gen/QXEZ72940
echo "startup-test-3" >"$prog/tools/translator_version.txt"
printf '#include "psp_rt.h"\n\nstatic void f_08804000(CpuContext *c) {\n  PSP_ENTER(0x08804000u)\nL_08804000:;\n  GPR(29) = GPR(29) + 0xfffffff0u;\n  GPR(31) = 0x08804014u; GPR(5) = 0u | 0u; psp_' \
  >"$gen/BOOT.c"
for cache in on off; do
  switch=()
  [[ $cache == off ]] && switch=(HM_JIT_NOCACHE=1)
  rc=0
  box_escape_start 1
  env "${switch[@]}" HM_FAKE_MODE=ok timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 \
    >"$logs/jit_$cache.log" 2>&1 || rc=$?
  box_escape_done
  expect_line "$logs/jit_$cache.log" "[jit] erro compilando BOOT"
  expect_line "$logs/jit_$cache.log" "[msg] Hallowmere 3 Vantor: Could not compile the translated game code (see the log in the logs folder). Delete the gen folder and start again; if it keeps failing, please report it."
  [[ $rc == 1 ]] || { cat "$logs/jit_$cache.log"; fail "cut module, cache $cache: exit code $rc, expected 1"; }
  diagnostics=$(log_text "$logs/jit_$cache.log" | grep -c '^\[jit\] <string>:' || true)
  [[ $diagnostics == 1 ]] || { cat "$logs/jit_$cache.log"; fail "cache $cache: the rejected source was compiled $diagnostics times"; }
done
echo "a module cut inside a function ends start-up with its message"

# Installed folders damaged after the install, given with --data and no disc
# image. A damaged index is named in the log and in a message, and the run ends
# with 1: the launcher would call the folder ready to play and start it again.
# box_escape also closes a launcher that opens; it is stopped once the program
# has ended without one.
damaged_run() {  # FOLDER LOG [ARGUMENTS...]
  rc=0
  box_escape_start 1 close-launcher
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data "$1" "${@:3}" >"$logs/$2" 2>&1 || rc=$?
  kill "$box_escape_pid" 2>/dev/null || true
  wait "$box_escape_pid" 2>/dev/null || true
}
[[ -s $prog/jogo_QXEZ72940/_setores.bin ]] || fail "the installed test disc has no stored sectors to cut"
for damage in cut garbage; do
  folder=jogo_$damage
  rm -rf "${prog:?}/$folder"
  cp -r "$prog/jogo_QXEZ72940" "$prog/$folder"
  case $damage in
    cut)
      truncate -s $(($(stat -c %s "$prog/$folder/_setores.bin") / 2)) "$prog/$folder/_setores.bin"
      reason="_setores.bin cortado: tem menos bytes do que o seu cabecalho anuncia" ;;
    garbage)
      head -c 4096 /dev/urandom >"$prog/$folder/_disco.tsv"
      reason="_disco.tsv malformado: nao comeca com #hallowmere-disco 1" ;;
  esac
  damaged_run "$folder" "$folder.log"
  expect_line "$logs/$folder.log" "[iso] a pasta instalada $(winepath -w "$prog")\\$folder\\ nao abriu: $reason"
  expect_line "$logs/$folder.log" "[msg] Hallowmere 3 Vantor: The jogo/ folder is incomplete: install again from the ISO."
  [[ $rc == 1 ]] || { cat "$logs/$folder.log"; fail "$damage: exit code $rc, expected 1 without a launcher"; }
done
echo "a damaged installed folder is named and ends the run"

# With a disc image as well, start-up goes on to the image as it always has;
# the damaged folder then fails as not installed.
damaged_run jogo_garbage garbage_iso.log --iso "$(winepath -w "$logs/game.iso")"
expect_line "$logs/garbage_iso.log" "[run] ISO: $(winepath -w "$logs/game.iso")"
expect_line "$logs/garbage_iso.log" "[msg] Hallowmere 3 Vantor: The game is not installed yet. Start the program without arguments and pick your ISO."
[[ $rc == 1 ]] || { cat "$logs/garbage_iso.log"; fail "damaged folder and a disc image: exit code $rc, expected 1"; }
echo "a damaged folder given with a disc image goes on to the image"

# Without an index the folder was never installed: the launcher opens to ask
# for the disc image (closed here), and the log still says why.
rm "$prog/jogo_cut/_disco.tsv"
rc=0
box_escape_start 0 close-launcher
timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_cut >"$logs/noindex.log" 2>&1 || rc=$?
box_escape_done
expect_line "$logs/noindex.log" "[iso] a pasta instalada $(winepath -w "$prog")\\jogo_cut\\ nao abriu: _disco.tsv nao existe"
rc=$(e2e_exit_code "$rc" "$logs/noindex.log")
[[ $rc == 0 ]] || { cat "$logs/noindex.log"; fail "no index: exit code $rc for a closed launcher"; }
echo "a folder without an index opens the launcher"
