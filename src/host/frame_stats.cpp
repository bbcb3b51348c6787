/*
 * Measures each frame's host work, from one frame step's end to the next, with pacing waits, modal
 * pauses, note-box pauses and the cost of its own reports taken out. perf_frame takes this frame's
 * share of counters kept elsewhere (pipelines, GPU and lock waits, back-end call time), explains
 * heavy frames in rate-limited reports, and feeds three things: a 600-frame stretch, run-wide
 * totals and a 30-frame FPS meter. perf_report prints the stretch summary and empties it; with
 * final it also prints the run summary and the mean split. perf_present_start and
 * perf_present_done bracket a step's present, whose length is charged to the next accounted frame.
 * All of this state sits in one Perf record, which perf_reset replaces.
 */
#include "host/frame_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/mixer.h"
#include "ge/gpu_stats.h"
#include "gpu/gpu.h"
#include "host/cpuprof.h"
#include "host/gfx_settings.h"
#include "host/ritmo.h"
#include "host/ritmo_load.h"
#include "host/window_state.h"
#include "raster/raster_shared.h"

// Read by the FPS box: fps and ms_per_frame change every 30 frames in count_for_meter, and the
// texture and last-work fields change on every frame.
PerfFigures g_perf;
double g_note_pause_ms = 0;
// It defaults to qpc_now so that its ticks match t3 and g_p.last, to which the measured reporting
// time is added.
int64_t (*g_perf_clock)() = qpc_now;

namespace {

// Also the size of samples: add_to_stretch writes without a bound check because perf_frame calls
// perf_report as soon as n reaches this count.
constexpr int kStretch = 600;
constexpr int kFpsFrames = 30;
// The per-frame budget: each frame adds the amount its work exceeds this to the backlog, so 20 ms
// of work adds 3.32 ms.
constexpr double kFrameMs = 16.68;
// The backlog never exceeds 250 ms, so after a long stall frames with no work drain it in about 15
// frames.
constexpr double kBacklogCap = 250;
constexpr double kSlowMs = 100;
// After 3000 reports, heavy frames are handled like light ones.
constexpr int kMaxHeavyReports = 3000;
constexpr unsigned long long kReportGapFrames = 60;

// Counters for the run, the current stretch, the FPS meter and the heavy-report gate, all in one
// record so perf_reset can clear them together.
struct Perf {
  bool started = false;
  // The tick where the previous frame ended; after a report it is also moved past the report's own
  // cost.
  int64_t last = 0;
  // The last completed present, in ms, with ritmo waits taken out; it is charged to the frame
  // accounted after that present.
  double present_prev_ms = 0;
  // present measurement of the current step
  bool present_pending = false;
  int64_t present_tp = 0;
  // The ritmo_wait_ms reading at present start, so waits during the present can be subtracted.
  double present_wait_at_tp = 0;
  // baselines of totals kept elsewhere
  double pipelines_prev = 0, gpu_wait_prev = 0, lock_wait_prev = 0, queue_wait_prev = 0;
  int heavy_reports = 0;
  bool reported_any = false;
  // unreported_last is the frame of the latest heavy frame that was counted without a report.
  unsigned long long last_report_frame = 0, unreported_last = 0;
  unsigned unreported = 0;
  // the stretch
  float samples[kStretch];
  int n = 0;
  // perf_report never clears backlog, so it carries across stretches, while backlog_max starts
  // again with each stretch.
  double sum = 0, worst = 0, backlog = 0, backlog_max = 0;
  int late = 0;
  // the run
  uint64_t run_frames = 0, run_late = 0;
  double run_sum = 0, run_backlog_max = 0;
  // the run's mean split; the GPU back-end's own time apart
  double run_ge = 0, run_message = 0, run_control = 0, run_present = 0, run_backend = 0;
  // The back-end call total, in µs, at the previous take.
  double backend_prev_us = 0;
  // the FPS meter
  int64_t meter_start = 0;
  int meter_frames = 0;
  double meter_sum = 0;
  uint64_t meter_presents = 0;
};
Perf g_p;

// Read once from HM_DIV_MIN, default 25 ms; text that atof cannot read gives 0, so any frame with
// work becomes heavy.
double heavy_threshold() {
  static const double ms = [] {
    const char* v = getenv("HM_DIV_MIN");
    return v ? atof(v) : 25.0;
  }();
  return ms;
}

// Frames between two heavy-frame reports: HM_DIV_INTERVALO, default one second.
unsigned long long report_gap() {
  // A value of 0, which strtoull also returns for unreadable text, lets every heavy frame be
  // reported until the cap.
  static const unsigned long long frames = [] {
    const char* v = getenv("HM_DIV_INTERVALO");
    return v ? strtoull(v, nullptr, 10) : kReportGapFrames;
  }();
  return frames;
}

double ticks_ms(int64_t ticks) { return qpc_to_ms(ticks); }

// Frames per second the work would allow; 0 for no work at all.
double possible_fps(double frames, double work_ms) { return work_ms > 0 ? 1000.0 * frames / work_ms : 0; }

// The waits and creation times of this frame alone: every baseline moves on
// each frame, reported or not.
struct FrameWaits {
  // All in ms: lock_wait_ms is converted from the µs counter.
  double pipelines = 0, gpu_wait = 0, lock_wait_ms = 0, queue_wait = 0;
  double backend = 0;  // time inside the GPU back-end's calls
};

// Returns the back-end time since the last call, in ms; a total of 5000 µs after 3000 µs gives 2
// ms.
double take_backend_ms() {
  const double total = g_gpu_us_calls.load();
  const double since = total - g_p.backend_prev_us;
  g_p.backend_prev_us = total;
  return since / 1000.0;
}

// Also called on the first frame, only to set the baselines, so the first measured frame does not
// get everything since start.
FrameWaits take_frame_waits() {
  const double pipelines = g_gpu_ms_pipelines.load(), gpu_wait = g_gpu_wait_ms.load();
  const double lock_wait = g_gpu_lock_wait_us.load(), queue_wait = g_vk_queue_wait_ms;
  FrameWaits w{pipelines - g_p.pipelines_prev, gpu_wait - g_p.gpu_wait_prev, (lock_wait - g_p.lock_wait_prev) / 1000.0,
               queue_wait - g_p.queue_wait_prev, take_backend_ms()};
  g_p.pipelines_prev = pipelines;
  g_p.gpu_wait_prev = gpu_wait;
  g_p.lock_wait_prev = lock_wait;
  g_p.queue_wait_prev = queue_wait;
  return w;
}

// present_prev_ms belongs to the previous step, because display_present opens the current present
// only after perf_frame returns.
void add_to_split(const FrameSample& s, double ge_ms, const FrameWaits& w) {
  g_p.run_ge += ge_ms;
  g_p.run_message += s.message_ms;
  g_p.run_control += s.control_ms;
  g_p.run_present += g_p.present_prev_ms;
  g_p.run_backend += w.backend;
}

// The run's mean frame split; the frame loop's own share is the work without
// the back-end's.
void split_line() {
  // The only caller runs this when final is set and run_frames is above zero, so n is not zero.
  const double n = (double)g_p.run_frames;
  // The game's CPU share is what is left of the work after the measured parts; it is clamped at 0
  // when those parts add up to more than the work.
  const double cpu = std::max(0.0, g_p.run_sum - g_p.run_ge - g_p.run_message - g_p.run_control - g_p.run_present);
  fprintf(stderr,
          "[perf] sessao, divisao media: jogo (CPU) %.2f ms | GE %.2f | janela %.2f | controle %.2f | apresentacao "
          "%.2f | chamadas a GPU %.2f | laco sem a GPU %.2f ms\n",
          cpu / n, g_p.run_ge / n, g_p.run_message / n, g_p.run_control / n, g_p.run_present / n,
          g_p.run_backend / n, std::max(0.0, g_p.run_sum - g_p.run_backend) / n);
}

// The three lines of a heavy frame, formatted in memory: they reach standard
// error in one piece.
std::string heavy_text(unsigned long long f, double work, double cpu, double ge_ms, double message_ms,
                       double control_ms, const TexStats& tex, const FrameWaits& w) {
  // The 1024-byte buffer is filled by snprintf, which cuts longer text short.
  char text[1024];
  snprintf(text, sizeof text,
           "[perf] quadro pesado %llu: %.1f ms (texturas criadas na GPU: %d, %.0f MB, %.1f ms = memoria %.1f + "
           "copia %.1f; esperando PNGs: %.1f ms; pipelines %.1f ms; esperando a GPU %.1f ms)\n"
           "[perf] esperas neste quadro: trava da GPU %.1f ms, fila do Vulkan %.1f ms; chamadas a GPU %.1f ms\n"
           "[perf] divisao %llu: jogo (CPU) %.1f ms | GE %.1f | janela %.1f | controle %.1f | apresentacao do "
           "quadro anterior %.1f ms (inclui a espera do vblank)\n",
           f, work, tex.created, tex.mb, tex.memory_ms + tex.copy_ms, tex.memory_ms, tex.copy_ms, tex.png_wait_ms,
           w.pipelines, w.gpu_wait, w.lock_wait_ms, w.queue_wait, w.backend, f, cpu, ge_ms, message_ms, control_ms,
           g_p.present_prev_ms);
  return text;
}

// Heavy frames that came too soon after a report: one line with their count.
void unreported_line() {
  // Nothing is printed unless some heavy frame went unreported.
  if (g_p.unreported == 0) return;
  fprintf(stderr, "[perf] mais %u quadro(s) pesado(s) sem relatorio ate o quadro %llu\n", g_p.unreported,
          (unsigned long long)g_p.unreported_last);
  g_p.unreported = 0;
}

// At most one report a second: a run of heavy frames gives its first frame's
// report and then the count of the others.
void heavy_report(double work, double message_ms, double control_ms, double ge_ms, const TexStats& tex,
                  const FrameWaits& w) {
  const unsigned long long f = current_frame();
  // Once kMaxHeavyReports is reached, heavy is false and the frame goes to the not-heavy branch.
  const bool heavy = work > heavy_threshold() && g_p.heavy_reports < kMaxHeavyReports;
  if (!heavy) {
    unreported_line();
    return;
  }
  // Example: with a report at frame 1000 and a gap of 60, heavy frames 1001 to 1059 are only
  // counted, and frame 1060 is reported after the count line.
  if (g_p.reported_any && f - g_p.last_report_frame < report_gap()) {
    g_p.unreported++;
    g_p.unreported_last = f;
    return;
  }
  unreported_line();
  g_p.heavy_reports++;
  g_p.reported_any = true;
  g_p.last_report_frame = f;
  const double cpu = std::max(0.0, work - ge_ms - message_ms - control_ms - g_p.present_prev_ms);
  fputs(heavy_text(f, work, cpu, ge_ms, message_ms, control_ms, tex, w).c_str(), stderr);
  // When the CPU share is above 12 ms and the profiler is on, a profile report is added for the
  // frame.
  if (cpu > 12.0 && start_cpu_profiler()) cpuprof_report(f, cpu);
}

void add_to_stretch(double work) {
  g_p.samples[g_p.n++] = (float)work;
  g_p.sum += work;
  g_p.worst = std::max(g_p.worst, work);
  // Example, starting from a backlog of 0: work of 30, 20 and 10 ms leaves backlogs of 13.32,
  // 16.64 and 9.96 ms.
  g_p.backlog = std::min(kBacklogCap, std::max(0.0, g_p.backlog + work - kFrameMs));
  interp_suspend_check(work);
  g_p.backlog_max = std::max(g_p.backlog_max, g_p.backlog);
  g_p.run_backlog_max = std::max(g_p.run_backlog_max, g_p.backlog);
  // A frame is late only while the backlog is more than a whole frame budget; in the trace above
  // none of the three is late.
  if (g_p.backlog > kFrameMs) {
    g_p.late++;
    g_p.run_late++;
  }
  g_p.run_frames++;
  g_p.run_sum += work;
}

void count_for_meter(int64_t t3, double work) {
  g_p.meter_sum += work;
  // The meter only updates after every 30 frames.
  if (++g_p.meter_frames < kFpsFrames) return;
  double s = ticks_ms(t3 - g_p.meter_start) / 1000.0;
  uint64_t presents = g_gpu_presents.load();
  if (s > 0) {
    uint64_t shown = presents - g_p.meter_presents;
    // On the GPU path, fps counts the presents made in the window; otherwise it counts the 30
    // frames. Example: 30 frames in 0.5 s give 60 fps, and 15 GPU presents in the same window give
    // 30 fps.
    bool gpu = g_gfx.renderer != 0 && gpu_ready() && shown != 0;
    g_perf.fps = (gpu ? (double)shown : (double)kFpsFrames) / s;
    g_perf.ms_per_frame = g_p.meter_sum / kFpsFrames;
  }
  // The window restarts even when no time elapsed and the figures stay as they were.
  g_p.meter_start = t3;
  g_p.meter_frames = 0;
  g_p.meter_sum = 0;
  g_p.meter_presents = presents;
}

}  // namespace

void perf_frame(const FrameSample& s) {
  // The first call only sets baselines and drops any pending wait and counter deltas, so the first
  // frame gives no sample.
  if (!g_p.started) {
    g_p.started = true;
    g_p.last = s.t3;
    g_p.meter_start = s.t3;
    g_p.meter_presents = g_gpu_presents.load();
    ritmo_take_wait_ms();
    take_frame_waits();
    return;
  }
  // Elapsed time minus the ritmo wait: 20 ms elapsed with 12 ms waited gives 8 ms of work.
  double work = std::max(0.0, ticks_ms(s.t3 - g_p.last) - ritmo_take_wait_ms());
  g_p.last = s.t3;
  double ge_ms = s.ge_us / 1000.0;
  unsigned long long f = current_frame();
  // The modal pause is removed from the work only when it is longer than kSlowMs; g_frame_modal is
  // cleared further down after being read.
  if (g_frame_modal && s.message_ms > kSlowMs) {
    fprintf(stderr, "[perf] jogo pausado %.0f ms no quadro %llu (menu, caixa ou janela arrastada)\n", s.message_ms, f);
    work = std::max(0.0, work - s.message_ms);
  }
  // The note pause is used once and then zeroed.
  if (g_note_pause_ms > 0) {
    fprintf(stderr, "[perf] jogo pausado %.0f ms no quadro %llu (nota da marca F7/F8)\n", g_note_pause_ms, f);
    work = std::max(0.0, work - g_note_pause_ms);
    g_note_pause_ms = 0;
  }
  if (work > kSlowMs)
    fprintf(stderr, "[perf] quadro lento %llu: %.0f ms (mensagens da janela %.0f ms, controle %.0f ms%s%s)\n", f, work,
            s.message_ms, s.control_ms, g_frame_modal ? ", janela arrastada/redimensionada ou caixa aberta" : "",
            s.foreground ? "" : ", janela sem foco");
  TexStats tex = gpu_tex_stats_take();
  g_perf.tex_created = tex.created;
  g_perf.tex_mb = tex.mb;
  // What the report and the profiler cost here is the host's, not the next
  // frame's game time.
  const FrameWaits waits = take_frame_waits();
  // Whatever heavy_report and the profiler take moves last forward, so a 3 ms report does not show
  // up in the next frame's work.
  const int64_t report_start = g_perf_clock();
  heavy_report(work, s.message_ms, s.control_ms, ge_ms, tex, waits);
  if (start_cpu_profiler()) cpuprof_frame_end();
  g_p.last += std::max<int64_t>(0, g_perf_clock() - report_start);
  g_frame_modal = false;
  add_to_split(s, ge_ms, waits);
  res_budget_update(work);
  g_perf.last_work_ms = work;
  add_to_stretch(work);
  count_for_meter(s.t3, work);
  // Summary and reset as soon as the stretch is full, before the next sample is written.
  if (g_p.n >= kStretch) perf_report(false);
}

void perf_report(bool final) {
  unreported_line();
  unsigned u = audio_take_underruns();
  if (u > 0) fprintf(stderr, "[perf] audio: %u falta(s) de amostras (canal atrasado) neste trecho\n", u);
  int n = g_p.n;
  // A final report prints a partial stretch only if it has at least 30 frames; shorter ones are
  // dropped unprinted.
  if (n >= kStretch || (final && n >= kFpsFrames)) {
    // Sorting in place is fine here because the samples are thrown away just below.
    std::sort(g_p.samples, g_p.samples + n);
    unsigned long long last = current_frame();
    // The p99 sample is index n*99/100: for 600 frames that is index 594, the 595th smallest.
    fprintf(stderr,
            "[perf] quadros %llu-%llu: trabalho medio %.1f ms (%.0f fps possiveis), p99 %.1f ms, pior %.1f ms, "
            "atraso max %.0f ms, atrasados: %d (%.1f%%)\n",
            last - n + 1, last, g_p.sum / n, possible_fps(n, g_p.sum), (double)g_p.samples[n * 99 / 100], g_p.worst,
            g_p.backlog_max, g_p.late, g_p.late * 100.0 / n);
  }
  // The stretch is cleared even when nothing was printed; backlog and the run totals keep going.
  g_p.n = 0;
  g_p.sum = g_p.worst = g_p.backlog_max = 0;
  g_p.late = 0;
  if (final && g_p.run_frames > 0) {
    double frames = (double)g_p.run_frames;
    fprintf(stderr,
            "[perf] sessao: %llu quadros, trabalho medio %.1f ms (%.0f fps possiveis), atraso max %.0f ms, "
            "atrasados: %llu (%.1f%%)\n",
            static_cast<unsigned long long>(g_p.run_frames), g_p.run_sum / frames, possible_fps(frames, g_p.run_sum),
            g_p.run_backlog_max, static_cast<unsigned long long>(g_p.run_late), g_p.run_late * 100.0 / frames);
    split_line();
    raster_stats_print();
  }
  fflush(stderr);
}

void perf_present_start(int64_t tp) {
  g_p.present_tp = tp;
  g_p.present_wait_at_tp = ritmo_wait_ms();
  g_p.present_pending = true;
}

void perf_present_done(int64_t now) {
  // A done without a start is ignored, and a start that is not followed by a done is overwritten
  // by the next start.
  if (!g_p.present_pending) return;
  g_p.present_pending = false;
  double waited = ritmo_wait_ms() - g_p.present_wait_at_tp;
  // Example: a 10 ms present that spent 6 ms in ritmo waits records 4 ms.
  g_p.present_prev_ms = std::max(0.0, ticks_ms(now - g_p.present_tp) - waited);
}

// The values cached by heavy_threshold and report_gap stay as they are.
void perf_reset() {
  g_p = Perf{};
  g_perf = PerfFigures{};
  g_note_pause_ms = 0;
}
