#!/usr/bin/env bash
# Runs the BC7 encoder benchmark once per thread count and prints each count's
# speed-up over one thread. Usage: bench/run_bc7_bench.sh path/to/bc7_bench[.exe]
# (a .exe runs under Wine).
set -euo pipefail
exe=${1:?usage: run_bc7_bench.sh path/to/bc7_bench}
run=()
if [[ $exe == *.exe ]]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  . "$root/scripts/wine_env.sh"
  hm_wine_start
  run=(wine)
fi
out=$(for t in 1 2 4 8; do HM_BC7_THREADS=$t "${run[@]}" "$exe"; done | tr -d '\r')
printf '%s\n' "$out"
# Speed-up of each line over the one-thread line of the same picture.
printf '%s\n' "$out" | awk '{ name = $2; split($4, t, "="); mp = $5
  if (t[2] == 1) base[name] = mp
  if (base[name] > 0) printf "bc7 %-6s threads=%s: %.2fx one thread\n", name, t[2], mp / base[name] }'
