#!/usr/bin/env bash
# Runs a benchmark once per thread count (the count is read once per process):
# the rasterizer's (HM_RASTER_THREADS) or the BC7 encoder's (HM_BC7_THREADS).
# Usage: bench/run_bench.sh path/to/raster_bench[.exe]  (a .exe runs under Wine)
#        bench/run_bench.sh path/to/bc7_bench[.exe]
set -euo pipefail
exe=${1:?usage: run_bench.sh path/to/raster_bench or bc7_bench}
run=()
if [[ $exe == *.exe ]]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  . "$root/scripts/wine_env.sh"
  hm_wine_start
  run=(wine)
fi
for t in 1 2 4 8; do
  HM_RASTER_THREADS=$t HM_BC7_THREADS=$t "${run[@]}" "$exe"
done
