#!/usr/bin/env bash
# The audio output under Wine against a PulseAudio null sink of this test's own
# (its own runtime folder, so parallel runs never share a daemon): a tone played
# through channel 0 reaches the sink's monitor through WASAPI (on a 44100 Hz and on a
# 48000 Hz default device) and through waveOut;
# without any sound server the output gives up with its two log lines and the
# program goes on silently. Usage: audio_sink_run.sh CHILD.exe WORK
set -uo pipefail
child=$1
work=$2
fail() { echo "FAIL: $*"; exit 1; }
# Standard error of a Windows program is in text mode: lines end in CR LF.
has_line() { tr -d '\r' <"$1" | grep -qxF -- "$2"; }
has_prefix() { tr -d '\r' <"$1" | grep -qF -- "$2"; }

rm -rf "$work"
mkdir -p "$work"
cp "$child" "$work/"
cd "$work" || exit 1
exe=$(basename "$child")

# Runs the child in DIR with the given environment; its exit status. Wine
# itself has been seen to die by a signal (status above 128) at the exit of a
# process holding a sound stream under heavy load: such a run is repeated once.
run_child() {  # DIR SECONDS [ENV=VALUE...]
  local dir=$1 secs=$2 rc=0
  shift 2
  (cd "$dir" && env "$@" wine "./$exe" "$secs" $pan >out.log 2>err.log) || rc=$?
  if ((rc > 128)); then
    echo "note: wine ended by signal $((rc - 128)) after the child; running it once more"
    rc=0
    (cd "$dir" && env "$@" wine "./$exe" "$secs" $pan >out.log 2>err.log) || rc=$?
  fi
  return $rc
}
pan=""  # "left": the child plays the tone on the left channel only

pulse_start() {  # DIR
  export XDG_RUNTIME_DIR=$1
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=nul" \
    --load="module-null-sink sink_name=nul48 rate=48000" --load="module-native-protocol-unix" --load="module-always-sink" >"$work/pulse.log" 2>&1 ||
    { cat "$work/pulse.log"; fail "pulseaudio did not start"; }
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink nul || fail "no null sink"
}
pulse_stop() { pulseaudio -k >/dev/null 2>&1 || true; }
trap pulse_stop EXIT

# Runs the child for SECONDS while recording the monitor and checks that the
# recording holds a 1 kHz tone. The tone is judged where it plays: from 0.3 s
# after its first sound, for 1.5 s. Wine may take seconds to start the child on
# a busy machine, so a fixed window into the recording could fall on the
# silence before the tone. A run whose recording fails the check is played once
# more (buffers played late leave gaps on a loaded machine); a fault in the
# output fails both. NAME names the files; the sink recorded is $sink.
sink=nul
play_and_measure() {  # NAME SECONDS [ENV=VALUE...]
  record_and_judge "$@" && return 0
  echo "note: $1: no clean tone in the first recording; playing it once more"
  record_and_judge "$@" || { echo "$stat"; cat "$work/$1/err.log"; fail "$1: not the 1 kHz tone"; }
}

record_and_judge() {  # NAME SECONDS [ENV=VALUE...]; sets stat
  local name=$1 secs=$2
  shift 2
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name" && cp "$work/$exe" "$work/$name/"
  parec --latency-msec=20 -d "$sink.monitor" --format=s16le --rate=44100 --channels=2 >"$work/$name/rec.raw" &
  local rec=$!
  sleep 1
  local rc=0
  run_child "$work/$name" "$secs" "$@" || rc=$?
  ((rc == 0)) || { cat "$work/$name/err.log"; fail "$name: child failed (exit $rc)"; }
  sleep 1
  kill -INT "$rec"
  wait "$rec" 2>/dev/null
  local freq rms
  stat=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/$name/rec.raw" -n remix 1 \
    silence 1 0.005 2% trim 0.3 1.5 stat 2>&1)
  freq=$(awk '/Rough   frequency/ { print $3 }' <<<"$stat")
  rms=$(awk '/RMS     amplitude/ { print $3 }' <<<"$stat")
  echo "$name: rough frequency $freq Hz, rms $rms"
  [[ -n $freq && -n $rms ]] || return 1
  awk -v f="$freq" -v r="$rms" 'BEGIN { exit !(f > 950 && f < 1050 && r > 0.2 && r < 0.4) }'
}

pulse_start "$work/run-sink"

# WASAPI (the default), with the per-channel dump on: the dump holds exactly the
# blocks the program handed to channel 0.
play_and_measure wasapi 4 AUDIO_DUMP=1
err=$work/wasapi/err.log
has_prefix "$err" "[audio] WASAPI shared: " || { cat "$err"; fail "no WASAPI line"; }
has_prefix "$err" "[audio] waveOut:" && { cat "$err"; fail "waveOut opened beside WASAPI"; }
# The default device stays the same all along: one stream plays it, never reopened.
for line in "[audio] default output device changed" "[audio] WASAPI reopened"; do
  has_prefix "$err" "$line" && { cat "$err"; fail "stream ended on an unchanged device: $line"; }
done
cmp "$work/wasapi/gen/audio_ch0_stereo.raw" "$work/wasapi/expected.raw" || fail "dump differs from the blocks played"
# The output thread ends on the stop request, well before the 500 ms the stop gives it.
stop_ms=$(tr -d '\r' <"$err" | awk '/^\[child\] parou em/ { print $4 }')
awk -v t="$stop_ms" 'BEGIN { exit !(t != "" && t < 450) }' || { cat "$err"; fail "audio_stop took $stop_ms ms"; }
# The first block with sound is noted once in the session log.
first=$(tr -d '\r' <"$work/wasapi/session.log" | grep -cxF "[audio] primeiro bloco com som entregue ao WASAPI")
[[ $first == 1 ]] || { cat "$work/wasapi/session.log"; fail "first-sound line $first times"; }

# A 48000 Hz default device: WASAPI mixes at the device's own rate, so the line
# names it and the tone keeps its pitch (mixed at 44100 it would play 8.8 % high).
sink=nul48
pactl set-default-sink nul48 || fail "no 48000 Hz null sink"
play_and_measure wasapi48 4
has_prefix "$work/wasapi48/err.log" "[audio] WASAPI shared: 48000 Hz, " ||
  { cat "$work/wasapi48/err.log"; fail "WASAPI did not open at the device's 48000 Hz"; }
sink=nul
pactl set-default-sink nul || fail "no null sink"

# Each output keeps the channels in their places: a tone panned left is silent
# on the right (the tone is judged on the left channel).
right_is_silent() {  # NAME
  local rms
  rms=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/$1/rec.raw" -n remix 2 stat 2>&1 |
    awk '/RMS     amplitude/ { print $3 }')
  echo "$1: right channel rms $rms"
  awk -v r="$rms" 'BEGIN { exit !(r != "" && r < 0.01) }' || fail "$1: the left channel's tone plays on the right"
}
pan=left
play_and_measure wasapi_left 4
right_is_silent wasapi_left
play_and_measure waveout_left 4 HM_AUDIO_WAVEOUT=1
right_is_silent waveout_left
pan=""

# waveOut on request: its line, no WASAPI line.
play_and_measure waveout 4 HM_AUDIO_WAVEOUT=1
err=$work/waveout/err.log
has_line "$err" "[audio] waveOut: 44100 Hz stereo 16-bit, 6 buffers of 512 frames (11.6 ms each)" ||
  { cat "$err"; fail "no waveOut line"; }
has_prefix "$err" "[audio] WASAPI" && { cat "$err"; fail "WASAPI used despite HM_AUDIO_WAVEOUT"; }

# No sound server at all: both outputs give up and the program still ends normally.
pulse_stop
export XDG_RUNTIME_DIR=$work/run-none
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$work/none" && cp "$work/$exe" "$work/none/"
rc=0
run_child "$work/none" 1 || rc=$?
((rc == 0)) || { cat "$work/none/err.log"; fail "silent run failed (exit $rc)"; }
err=$work/none/err.log
lines=$(tr -d '\r' <"$err" | grep -E '^\[audio\] (WASAPI could not start|no audio output device)$' | uniq)
[[ $lines == $'[audio] WASAPI could not start\n[audio] no audio output device' ]] ||
  { cat "$err"; fail "expected the two give-up lines in order"; }
echo "OK"
