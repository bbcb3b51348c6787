#!/usr/bin/env bash
# End to end under Wine: a guest movie player plays a PSMF movie (H.264 from
# Debian's x264, filler ATRAC3plus frames) from the disc; with the FFmpeg DLLs
# beside the program its pictures land in video memory with the clip's known
# colours; with NO_ATRAC it runs to its end without pictures; with HM_NO_MOVIES
# the game skips it.
# Usage: movie_run.sh PROGRAM_FOLDER DISC_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"

run() {  # LOG [ENV=VALUE...]
  local log=$1 rc=0
  shift
  env "$@" timeout "$(e2e_time_left)" wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$log" 2>&1 || rc=$?
  rc=$(e2e_exit_code "$rc" "$log")
  [[ $rc == 0 ]] || { cat "$log"; fail "exit code $rc"; }
}

units_played() {  # LOG PICTURES
  expect_line "$1" "movie: video units 00000008"
  expect_line "$1" "movie: audio units 00000008"
  expect_line "$1" "movie: audio units filled 00000008"
  expect_line "$1" "movie: pictures $2"
  expect_line "$1" "[mpeg] fim do filme: $((16#$2)) quadros de video, 8 de audio"
}

run "$work/run.log"
expect_line "$work/run.log" "[atrac] decodificador FFmpeg carregado (avcodec-59.dll)"
units_played "$work/run.log" 00000008
# Picture k is flat Y = 40 + 20k, Cb = 90, Cr = 200: its BT.601 colour, R in the low byte.
python3 - <(log_text "$work/run.log") <<'PY' || fail "picture colours differ"
import re, sys
seen = {}
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"movie: picture (\d\d) pixel ([0-9a-f]{8})", line.strip())
    if m:
        seen[int(m.group(1))] = int(m.group(2), 16)
assert sorted(seen) == list(range(8)), seen
clamp = lambda v: min(max(v, 0.0), 255.0)
for k, px in seen.items():
    y, cb, cr = 1.164383 * (40 + 20 * k - 16), 1.138393 * (90 - 128), 1.138393 * (200 - 128)
    want = [clamp(y + 1.402 * cr), clamp(y - 0.344136 * cb - 0.714136 * cr), clamp(y + 1.772 * cb)]
    got = [px & 0xFF, (px >> 8) & 0xFF, (px >> 16) & 0xFF]
    assert px >> 24 == 0xFF, hex(px)
    assert all(abs(g - w) <= 1.6 for g, w in zip(got, want)), (k, got, want)
PY
echo "movie pictures reached video memory"

run "$work/run_no_atrac.log" NO_ATRAC=1
units_played "$work/run_no_atrac.log" 00000000
echo "without FFmpeg the movie ran to its end without pictures"

run "$work/run_no_movies.log" HM_NO_MOVIES=1
expect_line "$work/run_no_movies.log" "movie: skipped"
echo "HM_NO_MOVIES skips the movie"
