#!/usr/bin/env bash
# Player marks end to end, with the window hidden and without note boxes.
# First an audio mark on a disc whose boot program plays a tone into a
# PulseAudio null sink: the last seconds of output as a WAV. Then on the demo
# disc: numbered marks, three full-size PNG captures each (the marked frame, 10
# and 20 steps later) with their "marca" index lines, an audio mark numbered in
# between, no sequence folder on the software path; the first capture holds the
# same picture as the snapshot of its frame. Then the two CPU samplers once.
# Usage: marks_run.sh PROGRAM_FOLDER AUDIO_ISO WORK_FOLDER (the demo disc beside the program folder)
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
demo_iso=$1/../demo/demo.iso
top=$3

# A null sink of this run's own, so the audio output starts.
export XDG_RUNTIME_DIR=$top/pulse
rm -rf "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=nul" \
  --load="module-native-protocol-unix" --load="module-always-sink" >"$top/pulse.log" 2>&1 ||
  { cat "$top/pulse.log"; fail "pulseaudio did not start"; }
trap 'pulseaudio -k >/dev/null 2>&1 || true' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nul || fail "no null sink"

e2e_prepare "$1" "$top/audio"
e2e_install_and_translate "$2"
rc=0
(cd "$prog" && HM_MARCAA_QUADRO=200 HM_LOG_DIR=$(winepath -w "$work/logs") HM_INI=$(winepath -w "$work/hm.ini") \
  HM_SEGUNDO_PLANO=1 timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1) || rc=$?
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "audio run: exit code $rc"; }
expect_line "$work/run.log" "audio: done"
log_text "$work/run.log" | grep -E '^\[marca-audio\] #1 quadro 200: problema de audio marcado pelo jogador \(ultimos [1-8]\.[0-9] s gravados em audio_1.wav\)$' >/dev/null ||
  { cat "$work/run.log"; fail "no audio mark line with seconds"; }
wav=("$work"/logs/sessao_*_capturas/audio_1.wav)
[[ -f ${wav[0]} && $(head -c 4 "${wav[0]}") == RIFF && $(stat -c %s "${wav[0]}") -gt 44 ]] ||
  { ls -lR "$work/logs"; fail "no audio_1.wav"; }
! ls "$work"/logs/sessao_*_capturas/*.png >/dev/null 2>&1 || fail "an audio mark took captures"
echo "audio mark saved the output as a WAV"
pulseaudio -k >/dev/null 2>&1 || true

e2e_prepare "$1" "$top/demo"
e2e_install_and_translate "$demo_iso"
mkdir -p "$work/logs"
rc=0
(cd "$prog" && HM_MARCA_QUADRO=20,50 HM_MARCA_SEM_NOTA=1 HM_MARCAA_QUADRO=35 SNAP_FRAME=20 EXIT_FRAME=100 \
  HM_LOG_DIR=$(winepath -w "$work/logs") HM_INI=$(winepath -w "$work/hm.ini") HM_RES=1 HM_SEGUNDO_PLANO=1 \
  timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/run.log" 2>&1) || rc=$?
[[ $rc == 0 ]] || { cat "$work/run.log"; fail "exit code $rc"; }
expect_line "$work/run.log" "[marca-graf] #1 quadro 20 (marcado pelo jogador: problema grafico)"
expect_line "$work/run.log" "[marca-graf] #3 quadro 50 (marcado pelo jogador: problema grafico)"
# The software renderer keeps no GPU textures: the usage report counts none.
expect_line "$work/run.log" "[marca-graf] #1 texturas usadas nos 3 ultimos quadros: 0 (cache da GPU: 0 texturas, 0 MB; falhas de criacao 0; PNGs na fila 0, lidos 0, falhos 0)"
expect_line "$work/run.log" "[marca-cpu] #3 quadro 50 (marca geral do jogador)"
expect_line "$work/run.log" "[marca-audio] #2 quadro 35: problema de audio marcado pelo jogador (sem saida de audio: nenhum WAV gravado)"
expect_line "$work/run.log" "[marca-audio-nota] #2: [controle Start+Select] problema de audio (estalo/corte/atraso/volume/musica errada)"
log_text "$work/run.log" | grep -E '^\[marca-graf\] #1 config: renderizador=0 resolucao=1x .* tela=480x272 quadro=20$' >/dev/null ||
  { cat "$work/run.log"; fail "no settings line"; }
# The output geometry names the game window's client area, width first: 960
# wide at start (Wine's frame metrics can leave the height a few pixels off 544).
log_text "$work/run.log" | grep -E '^\[marca-graf\] #1 saida: janela 960x5[0-9]{2} \(imagem interna 480x272\), ' >/dev/null ||
  { grep -F 'saida:' "$work/run.log"; fail "no output line with the window's client size"; }
caps=("$work"/logs/sessao_*_capturas)
[[ -d ${caps[0]} ]] || { cat "$work/run.log"; fail "no capture folder"; }
cap=${caps[0]}
want=$(printf '%s\n' 00001_q20_marca.png 00002_q30_marca.png 00003_q40_marca.png 00004_q50_marca.png \
  00005_q60_marca.png 00006_q70_marca.png)
got=$(cd "$cap" && ls -1 -- *.png)
[[ $got == "$want" ]] || { ls -l "$cap"; fail "captures: [$got]"; }
for f in $want; do
  expect_line "$work/run.log" "[captura] $f gravada (marca)"
  tr -d '\r' <"$cap/indice.tsv" | grep -E "^$f	${f:7:2}	[0-9]+	marca	480x272\$" >/dev/null ||
    { cat "$cap/indice.tsv"; fail "index line of $f"; }
done
[[ $(wc -l <"$cap/indice.tsv") == 6 ]] || { cat "$cap/indice.tsv"; fail "index lines"; }
! ls -d "$cap"/seq_* >/dev/null 2>&1 || fail "a sequence folder on the software path"
[[ ! -e $cap/audio_2.wav ]] || fail "a WAV without audio output"
python3 "$root/tests/e2e/png_vs_bmp.py" "$cap/00001_q20_marca.png" "$prog/gen/snap_20.bmp" >/dev/null ||
  fail "the mark capture differs from the snapshot of its frame"
echo "marks: numbered, captured three times each, audio mark in between"

# The samplers: the slow-frame sampler busy-waits on a core, the histogram
# writes its file at the orderly quit. Suspending a thread is slow under Wine:
# a few frames only.
rc=0
(cd "$prog" && HM_CPUPROF=1 PROFILE=prof.txt PROFILE_FROM=1 EXIT_FRAME=3 HM_INI=$(winepath -w "$work/hm.ini") \
  HM_RES=1 HM_SEGUNDO_PLANO=1 timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$work/prof.log" 2>&1) || rc=$?
[[ $rc == 0 ]] || { cat "$work/prof.log"; fail "profiled run: exit code $rc"; }
[[ -s $prog/prof.txt ]] || { cat "$work/prof.log"; fail "no histogram file"; }
tr -d '\r' <"$prog/prof.txt" | grep -Evx '[0-9a-f]+ [0-9]+' >/dev/null && fail "histogram lines"
echo "profilers ran"
