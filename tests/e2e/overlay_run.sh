#!/usr/bin/env bash
# The overlay on Direct3D 11: the notice of a hotkey (F5, the texture switch)
# shows as the corner-1 card over the demo's picture in the control channel's
# shot, in the top right corner; the shot before the key has no card.
# Usage: overlay_run.sh PROGRAM_FOLDER DEMO_ISO WORK_FOLDER
set -euo pipefail
. "$(dirname "$0")/e2e_common.sh"
e2e_prepare "$1" "$3"
e2e_install_and_translate "$2"
post_key="$(dirname "$1")/tests/test_window_win/post_key.exe"

HM_GPU=1 HM_RES=1 HM_FPS=0 ctl_drive run "$(winepath -w "$work/before.bmp")" "$(winepath -w "$work/after.bmp")" \
  "$post_key" "$(winepath -w "$prog/HallowmereVantor.exe")" <<'PY'
import subprocess, time
ch.ok("step 30")
ch.ok("shot " + sys.argv[2])
subprocess.run(["wine", sys.argv[4], sys.argv[5], "key=74"], check=True)  # F5
# The notice is taken at the next step; its card is drawn on a thread of its
# own and shown from the first step after the drawing finished.
ch.ok("step 2")
time.sleep(2)
ch.ok("step 2")
ch.ok("shot " + sys.argv[3])
ch.ok("quit")
PY
expect_line "$work/run.log" "[gpu] renderizador por GPU ligado"

# Corner 1's card body spans canvas x from at most 1380 to 1908 and y from 80
# to 155.2, sampled every fourth canvas pixel in the 480 x 272 shot. Its
# header band (card rows 4 to 56, the card drawn from canvas row 76) is the
# vertical gradient 0x384A96 to 0x1A2252 under a white gloss whose alpha falls
# from 0x2E to 0 over the band's first 28.6 rows: each shot row's background
# across the card (its most common colour: the notice's text covers much of
# some rows, but never with one colour) must be that colour.
python3 - "$root/tests/e2e" "$work/before.bmp" "$work/after.bmp" <<'PY' || fail "the card in the shot"
import sys
sys.path.insert(0, sys.argv[1])
from collections import Counter
from ctl_driver import read_bmp24
def background(row):
    key = lambda p: tuple(c // 8 for c in p)
    common = Counter(key(p) for p in row).most_common(1)[0][0]
    members = [p for p in row if key(p) == common]
    return [sorted(p[ch] for p in members)[len(members) // 2] for ch in range(3)]
def header_colour(card_y):
    t = (card_y - 4) / 52
    base = [a + (b - a) * t for a, b in ((0x38, 0x1A), (0x4A, 0x22), (0x96, 0x52))]
    gloss = 0x2E / 255 * max(0.0, 1 - (card_y - 4) / 28.6)
    return [c * (1 - gloss) + 255 * gloss for c in base]
def mismatches(shot):
    bad = []
    for y in range(22, 33):
        median = background(shot[y][350:471])
        want = header_colour(4 * y - 76)
        if any(abs(m - w) > 4 for m, w in zip(median, want)):
            bad.append((y, median, [round(w) for w in want]))
    return bad
before, after = read_bmp24(sys.argv[2]), read_bmp24(sys.argv[3])
bad = mismatches(after)
for y, got, want in bad:
    print(f"row {y}: median {got}, header colour {want}")
if bad:
    sys.exit("the corner-1 card's header is not in the shot")
if len(mismatches(before)) < 11:
    sys.exit("the shot before the key already shows a card")
edge, want = after[26], header_colour(4 * 26 - 76)
def near(p):
    return all(abs(c - w) <= 4 for c, w in zip(p, want))
if not near(edge[476]):
    sys.exit(f"the card's body does not reach x 1907 of the canvas: {edge[476]}")
if near(edge[479]):
    sys.exit(f"the card goes on past x 1908 of the canvas: {edge[479]}")
print("the header band of the corner-1 card matches its gradient row by row")
PY
echo "the hotkey's notice shows as the corner-1 card in the shot"
