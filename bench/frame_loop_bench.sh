#!/usr/bin/env bash
# The frame loop's own cost under Wine: the program on the demo disc, software
# renderer, no pacing. Each figure is the run's mean host work per frame (the
# program's "[perf] sessao" line, the median of RUNS runs) as a share of the
# handheld's 16.68 ms vblank, beside the same figure for an empty frame step
# (the same run with nothing drawn) measured in this same invocation.
# With --gpu, the same on each GPU renderer (Direct3D 11, Vulkan) at 1x: the
# mean work of frames 10 and later and, inside it, the time spent in the GPU
# back-end's calls, from the per-frame report lines; the frame loop's own
# share is the work without the back-end's. Under Wine the renderers draw on
# llvmpipe, whose threads would take every core from the frame loop: they are
# held to LP_NUM_THREADS (default 2) so the loop's own time is what is measured.
# Usage: bench/frame_loop_bench.sh [--gpu] [BUILD_DIR]   (default build/win; RUNS=3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
gpu_mode=0
if [[ ${1:-} == --gpu ]]; then
  gpu_mode=1
  shift
fi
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

# One run on a GPU renderer, every frame reported: "WORK BACKEND LOOP" in ms
# over frames 10 and later (means of the work and the back-end, the median of
# the frame loop's own time: on a loaded machine a few preempted frames move the
# mean), or "none" when the renderer did not start.
gpu_figures() {  # RENDERER ENV...
  local log="$work/gpu.log" renderer=$1
  shift
  (cd "$prog" && env NO_PACE=1 HM_GPU="$renderer" HM_SEGUNDO_PLANO=1 HM_DIV_MIN=0 HM_DIV_INTERVALO=1 \
    LP_NUM_THREADS="${LP_NUM_THREADS:-2}" "$@" \
    timeout 300 wine "$prog/HallowmereVantor.exe" --data jogo_QXEZ72940 >"$log" 2>&1) || { cat "$log"; fail "run failed"; }
  local name=("" "Direct3D 11" "Vulkan")
  tr -d '\r' <"$log" | grep -qxF "[gpu] renderizador: ${name[$renderer]}" || { echo none; return; }
  tr -d '\r' <"$log" | awk '
    /^\[perf\] quadro pesado / { f = $4 + 0; w = $5 }
    /^\[perf\] esperas neste quadro/ && f >= 10 {
      sub(/.*chamadas a GPU /, "")
      n++; work += w; back += $1; loop[n] = w - $1
    }
    END {
      if (!n) { print "none"; exit }
      # insertion sort: a hundred frames
      for (i = 2; i <= n; i++) { v = loop[i]; for (j = i - 1; j >= 1 && loop[j] > v; j--) loop[j + 1] = loop[j]; loop[j + 1] = v }
      printf "%.3f %.3f %.3f\n", work / n, back / n, loop[int((n + 1) / 2)]
    }'
}

# Median of RUNS runs by the work; prints the figures of that run.
median_gpu() {  # RENDERER ENV...
  local i lines=()
  for ((i = 0; i < runs; i++)); do lines+=("$(gpu_figures "$@")"); done
  [[ ${lines[0]} == none ]] && { echo none; return; }
  printf '%s\n' "${lines[@]}" | sort -g | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'
}

if ((gpu_mode)); then
  echo "frame loop under Wine, GPU renderers at 1x, no pacing, frames 10 on (share of a 16.68 ms vblank)"
  for renderer in 1 2; do
    label=$([[ $renderer == 1 ]] && echo "Direct3D 11" || echo "Vulkan")
    demo=$(median_gpu "$renderer" HM_RES=1)
    if [[ $demo == none ]]; then
      printf '  %-12s unavailable here (the program fell back to another renderer)\n' "$label"
      continue
    fi
    empty=$(median_gpu "$renderer" HM_RES=1 GE_NODRAW=1)
    awk -v l="$label" -v d="$demo" -v e="$empty" 'BEGIN {
      v = 16.68
      split(d, a, " "); split(e, b, " ")
      printf "  %-12s demo: work %6.2f ms %.3f, back-end %6.2f ms %.3f, frame loop mean %5.2f ms %.3f, median %5.2f ms %.3f (goal < 0.12)\n",
        l, a[1], a[1] / v, a[2], a[2] / v, a[1] - a[2], (a[1] - a[2]) / v, a[3], a[3] / v
      printf "  %-12s empty frame step: work %6.2f ms %.3f, back-end %6.2f ms, frame loop mean %5.2f ms %.3f, median %5.2f ms %.3f\n",
        l, b[1], b[1] / v, b[2], b[1] - b[2], (b[1] - b[2]) / v, b[3], b[3] / v
    }'
  done
  exit 0
fi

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
