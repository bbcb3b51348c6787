#!/usr/bin/env bash
# A small H.264 test clip with access-unit delimiters, made with Debian's x264:
# 8 pictures of 64x48, picture k flat with Y = 40 + 20k, Cb = 90, Cr = 200,
# coded losslessly (--qp 0) so the decoded samples are exactly those values.
# Usage: make_clip.sh OUT.264
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for k in 0 1 2 3 4 5 6 7; do
  y=$((40 + 20 * k))
  head -c $((64 * 48)) /dev/zero | tr '\0' "\\$(printf '%03o' "$y")"
  head -c $((32 * 24)) /dev/zero | tr '\0' "\\$(printf '%03o' 90)"
  head -c $((32 * 24)) /dev/zero | tr '\0' "\\$(printf '%03o' 200)"
done >"$tmp/clip.yuv"
mkdir -p "$(dirname "$out")"
x264 --quiet --demuxer raw --input-csp i420 --input-res 64x48 --fps 30000/1001 --qp 0 --aud \
  --keyint 4 --bframes 0 --threads 1 -o "$tmp/clip.264" "$tmp/clip.yuv" 2>/dev/null
mv "$tmp/clip.264" "$out"
