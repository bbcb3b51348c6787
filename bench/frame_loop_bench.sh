#!/usr/bin/env bash
# The frame loop's own cost under Wine: the program on the demo disc, software
# renderer, no pacing. Each figure is the run's mean host work per frame (the
# program's "[perf] sessao" line, the median of RUNS runs) as a share of the
# handheld's 16.68 ms vblank, beside the same figure for an empty frame step
# (the same run with nothing drawn) measured in this same invocation.
# Usage: bench/frame_loop_bench.sh [BUILD_DIR]   (default build/win; RUNS=3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win}" && pwd)
runs=${RUNS:-3}
. "$root/tests/e2e/e2e_common.sh"
. "$root/scripts/wine_env.sh"
hm_wine_start
e2e_prepare "$build/dist" "$build/bench/frame_loop"
e2e_install_and_translate "$build/demo/demo.iso"

# Mean work per frame of one run, in ms, from its session summary.
mean_work() {  # ENV...
  local log="$work/run.log"
  (cd "$prog" && env NO_PACE=1 HM_GPU=0 HM_SEGUNDO_PLANO=1 "$@" timeout 300 wine "$prog/HallowmereVantor.exe" \
    --data jogo_QXEZ72940 >"$log" 2>&1) || { cat "$log"; fail "run failed: $*"; }
  tr -d '\r' <"$log" | sed -n 's/^\[perf\] sessao: [0-9]* quadros, trabalho medio \([0-9.]*\) ms.*/\1/p' | tail -n 1
}

median_work() {  # ENV...
  local i values=()
  for ((i = 0; i < runs; i++)); do values+=("$(mean_work "$@")"); done
  printf '%s\n' "${values[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

empty=$(median_work HM_RES=1 GE_NODRAW=1)
one=$(median_work HM_RES=1)
four=$(median_work HM_RES=4)
# Every frame over the threshold and reported: the cost of the three report lines.
reported=$(median_work HM_RES=1 HM_DIV_MIN=0 HM_DIV_INTERVALO=1)

awk -v e="$empty" -v a="$one" -v b="$four" -v r="$reported" 'BEGIN {
  v = 16.68
  printf "frame loop under Wine, software renderer, no pacing (share of a %.2f ms vblank)\n", v
  printf "  empty frame step            %6.2f ms  %.3f\n", e, e / v
  printf "  demo at 1x                  %6.2f ms  %.3f  (goal <= 0.12)\n", a, a / v
  printf "  demo at 4x                  %6.2f ms  %.3f  (goal <= 0.72)\n", b, b / v
  printf "  1x, every frame reported    %6.2f ms  %.3f  (report frame - quiet frame: %+.3f, goal <= 0.03)\n", r, r / v, (r - a) / v
}'
