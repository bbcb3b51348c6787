/*
 * Decides in each frame step how a GPU frame reaches the screen, then carries that out.
 * pacing_decide first shows any real frame the last step booked, then picks a PaceMode from the
 * limiter, the rate chain and the interpolator; gpu_frame_present then runs that mode's path, so
 * the two must be called in that order every step. All state lives in the one Pacing record g_p,
 * split into what carries between steps and this step's decision. Paths build interpolated frames
 * through g_interp, wait on the ritmo clock and either present now, book the real frame for the
 * next step, or queue timed frames to the present thread.
 */
#include "host/gpu_present.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "audio/mpeg_hd.h"
#include "gpu/gpu.h"
#include "host/frame_stats.h"
#include "host/interp_driver.h"
#include "host/presenter.h"
#include "host/ritmo.h"
#include "host/ritmo_deadlines.h"
#include "host/ritmo_load.h"

namespace {

// At most 300 late lines per Pacing record, only for lateness above 2 ms; the present-thread
// averages are printed every 300 new frames.
constexpr int kLateLines = 300;
constexpr double kLateLineMs = 2;
constexpr int kAsyncReportEvery = 300;

// "Counts only when set to the integer 0".
bool env_zero(const char* name) {
  const char* v = getenv(name);
  if (!v || !*v) return false;
  char* end = nullptr;
  const long n = strtol(v, &end, 10);
  return *end == '\0' && n == 0;
}

int env_int(const char* name, int def) {
  const char* v = getenv(name);
  if (!v || !*v) return def;
  return atoi(v);
}

// Read when the Pacing record is built, so each gpu_present_forget reads the environment again.
// Any HM_NO_EARLY, even 0, turns the early paths off. HM_APRESENTADOR_TARDE 2 always takes the
// late variant and 1 takes it while late_flag is set.
struct Switches {
  bool no_early = getenv("HM_NO_EARLY") != nullptr;
  bool compasso = !env_zero("HM_COMPASSO");
  bool thread = !env_zero("HM_APRESENTADOR");
  bool deferred_hold = !env_zero("HM_ADIADO_FRENTE");
  bool backpressure = env_int("HM_PRES_BACKPRESSURE", 1) != 0;
  bool one_set = env_int("HM_PRES_SETS", 0) == 1;
  int late = env_int("HM_APRESENTADOR_TARDE", 0);
};

struct Pacing {
  Switches sw;
  // between steps
  bool deferred_pending = false, deferred_no_inter = false;
  s32 deferred_target = -1;
  int64_t deferred_chain = 0, deferred_deadline = 0;
  bool held_present = false, hold_next = false, third_pending = false;
  // The last presented target and its draw count let gpu_frame_present recognise an unchanged
  // picture.
  s32 last_target = -1;
  u32 last_count = 0;
  bool movie_presented = false;
  u32 movie_frame = 0;
  u32 alternation = 0;
  bool late_flag = false;
  // The last 16 times from chain start, read by late_flag_sample.
  std::array<double, 16> late_ring{};
  unsigned late_samples = 0;
  int late_lines = 0;
  int suspension_count = 0;
  // this step's decision
  PacingStep step;
  PaceMode mode = PaceMode::Plain;
  int64_t deadline = 0, chain_time = 0;
  bool allowed = true, pairable = false, steps120 = false;
  bool scheduled_presented = false;
  bool pair60 = false, pair_free = false, keep_rhythm = false, want_thread = false;
  // present-thread timings (diagnostic mode)
  int async_frames = 0;
  double async_wait = 0, async_total = 0, async_first = 0, async_more = 0;
};
Pacing g_p;

double ms_since(int64_t t) { return qpc_to_ms(qpc_now() - t); }

// Records the target and its draw count so that the next step can tell whether the picture
// changed.
void present_target(s32 target) {
  gpu_present((u32)target);
  g_p.last_target = target;
  g_p.last_count = g_interp.draw_count(target);
}

// The 0.75 intermediate owed by the last step at 120 on the main thread,
// half a period before the booked real frame.
void owed_quarter(bool scheduled, int64_t sched_deadline, int64_t period) {
  // The kept pair is dropped whether or not the 0.75 render succeeded.
  if (!g_p.third_pending) return;
  g_p.third_pending = false;
  if (g_interp.render_at(0.75f, g_p.step.res_scale)) {
    if (scheduled) {
      ritmo_wait_until(sched_deadline - period / 2);
      gpu_wait_idle();
    }
    g_interp.present_pending();
  }
  g_interp.drop_kept_pair();
}

// The real frame goes out at its deadline, clamped against a floor 0.35 of a period earlier
// ((period / 2) * 7 / 10, about 5.8 ms at 16.7 ms). hold_next is cleared even when the hold switch
// is off, so a hold requested by finish_deferred never outlives the next step. scheduled_presented
// then makes later paths skip the real frame.
void booked_present(int64_t period) {
  s32 target;
  int64_t deadline, start;
  const bool scheduled = ritmo_take_scheduled(&target, &deadline, &start);
  owed_quarter(scheduled, deadline, period);
  if (!scheduled || !g_p.step.gpu || target < 0) return;
  const bool hold = g_p.hold_next && g_p.sw.deferred_hold;
  g_p.hold_next = false;
  ritmo_wait_until(ritmo_clamp_deadline(deadline, deadline - (period / 2) * 7 / 10));
  if (hold) gpu_set_hold(1);
  present_target(target);
  if (hold) gpu_set_hold(0);
  lat_report(1, ms_since(start));
  g_p.scheduled_presented = true;
}

void suspension_notice() {
  const int count = ritmo_suspension_count();
  // Logs only when the suspension count changed since the last step.
  if (count == g_p.suspension_count) return;
  g_p.suspension_count = count;
  fprintf(stderr,
          "[perf] 60 FPS suspenso no quadro %llu (saidas atrasadas em mais da metade dos quadros; %u vez(es) na "
          "sessao): ~%.1f s a 30 quadros reais por segundo\n",
          (unsigned long long)g_p.step.frame, (unsigned)count, ritmo_suspension_factor() * 2.5);
}

// pair60 needs the limiter, the early paths, an active chain and a pairable target; pair_free is
// the 120 case with pacing off. keep_rhythm is the fallback that keeps the 60 rate when neither
// pairing applies, the compasso switch is on and the interpolator reports the target drawn.
void compute_paths() {
  const PacingStep& s = g_p.step;
  const bool chain = ritmo_chain_active();
  const bool has_t = s.target >= 0;
  const bool can_pair = has_t && g_interp.can_pair(s.target, s.frame, g_p.allowed);
  g_p.pair60 = s.limiter && !g_p.sw.no_early && chain && can_pair;
  g_p.want_thread = s.f120 && has_t;
  g_p.pair_free = s.f120 && has_t && s.no_pace && can_pair;
  g_p.keep_rhythm = !g_p.pair60 && !g_p.pair_free && !g_p.sw.no_early && g_p.sw.compasso && s.limiter && chain &&
                    has_t && g_interp.enabled() && g_interp.target_drawn(s.target);
  g_p.chain_time = ritmo_chain_time();
}

// The present thread takes a step only with Vulkan, a monitor of 100 Hz or more, and nothing left
// from other paths: no booked frame shown this step, no owed quarter, no deferred or held frame.
bool thread_row() {
  const PacingStep& s = g_p.step;
  return g_p.sw.thread && s.limiter && g_p.want_thread && ritmo_chain_active() && s.vulkan &&
         ritmo_monitor_hz() >= 100 && !g_p.scheduled_presented && g_interp.enabled() && !g_p.third_pending &&
         !g_p.deferred_pending && !g_p.held_present;
}

void rhythm_60(bool want120) {
  uint8_t use120 = 0;
  // Only when 120 is wanted may ritmo answer that 120 steps fit; the output multiple then becomes
  // 2.
  g_p.deadline = ritmo_deadline_60(g_p.step.t0, want120, want120 ? &use120 : nullptr);
  g_p.steps120 = use120 != 0;
  ritmo_next_deadline(false);
  ritmo_set_multiple(g_p.steps120 ? 2 : 1);
}

// The thread row wins first and leaves the queue running; every other mode schedules and drains
// the present thread before the main thread presents. Without the limiter or a target, any
// deferred or held frame is abandoned. In Plain mode steps120 follows pair_free, since that case
// still runs through paired.
void decide() {
  const PacingStep& s = g_p.step;
  g_p.steps120 = false;
  g_p.deadline = 0;
  if (thread_row()) {
    presenter_schedule();
    ritmo_deferred_end("120 FPS pela thread de apresentacao");
    if (g_interp.target_drawn(s.target)) {
      g_p.pairable = g_interp.can_pair(s.target, s.frame, g_p.allowed);
      g_p.deadline = ritmo_deadline_120(s.t0);
    } else {
      g_p.pairable = false;
    }
    ritmo_next_deadline(false);
    ritmo_set_multiple(2);
    g_p.mode = PaceMode::Thread;
    return;
  }
  presenter_schedule();
  presenter_drain();
  if (!s.limiter || s.target < 0) {
    ritmo_deferred_end("limitador desligado ou sem GPU");
    g_p.deferred_pending = g_p.held_present = false;
    if (s.limiter) ritmo_next_deadline(true);
    g_p.mode = PaceMode::Plain;
    g_p.steps120 = g_p.pair_free;
    return;
  }
  const bool paced = g_p.pair60 || g_p.keep_rhythm;
  // A deferred frame left from the last step is finished at its own deadline when this step is not
  // paced, or flushed at once when a paced build follows.
  if (g_p.deferred_pending && !paced) {
    ritmo_record_w2();
    ritmo_next_deadline(false);
    g_p.mode = PaceMode::FinishDeferred;
  } else if (g_p.deferred_pending) {
    ritmo_deferred_end("quadro novo fora do compasso");
    rhythm_60(g_p.pair60 && g_p.want_thread);
    g_p.mode = g_p.pair60 ? PaceMode::FlushPaired : PaceMode::FlushRhythm;
  } else if (paced && ritmo_deferred_active()) {
    g_p.deadline = ritmo_deadline_deferred(s.t0);
    ritmo_next_deadline(false);
    ritmo_set_multiple(1);
    g_p.mode = PaceMode::DeferredBuild;
  } else if (paced && g_p.held_present) {
    ritmo_next_deadline(false);
    ritmo_set_multiple(1);
    g_p.mode = PaceMode::Held;
  } else if (paced) {
    rhythm_60(g_p.pair60 && g_p.want_thread);
    g_p.mode = g_p.pair60 ? PaceMode::Paired : PaceMode::Rhythm;
  } else {
    ritmo_next_deadline(true);
    g_p.mode = PaceMode::Plain;
  }
}

// --- presentation ---

struct Present {
  const GpuFrame& f;
  s32 t;
  // True when the real frame was already shown this step, or would repeat an unchanged picture.
  bool skip_real;
  int64_t t_now;
};

// Presents the deferred frame without waiting for its deadline, because a paced frame of this step
// follows at once.
void flush_deferred() {
  gpu_wait_idle();
  if (!g_p.deferred_no_inter)
    g_interp.present_pending();
  else
    present_target(g_p.deferred_target);
  g_p.deferred_pending = g_p.held_present = false;
}

// A built middle goes out at the saved deadline and the real target is booked one period later for
// the next step, with a hold; without a middle the real target goes out now. held_present is set
// only when a middle was built and the deferred chain has ended, so the next paced step takes the
// Held path.
void finish_deferred() {
  ritmo_wait_until(g_p.deferred_deadline);
  gpu_wait_idle();
  const bool built = !g_p.deferred_no_inter;
  if (built) {
    g_interp.present_pending();
    ritmo_schedule_real(g_p.deferred_target, g_p.deferred_chain, qpc_now() + ritmo_period(), 0);
    g_p.hold_next = true;
  } else {
    present_target(g_p.deferred_target);
  }
  g_p.deferred_pending = false;
  g_p.held_present = !ritmo_deferred_active() && built;
}

// Builds the 0.5 middle now and leaves presenting to the next step. With a middle on a shared
// target it first waits for the GPU up to 0.3 ms before the next output, recording 99 for the
// deferred sample when the wait returns negative. copy_to_ring gives a ring target, or a negative
// value that keeps the original.
void deferred_build(const Present& p) {
  s32 t = p.t;
  if (!g_p.pair60) gpu_submit();
  const bool ok = g_interp.build_middle_frame(t, p.f.frame, g_p.allowed, p.f.res_scale, 0.5f);
  if (!ok || g_interp.has_own_target()) {
    ritmo_deferred_sample(ms_since(g_p.chain_time));
  } else {
    const int64_t next = ritmo_next_output();
    const double limit = next ? std::max(0.0, qpc_to_ms(next - qpc_now()) - 0.3) : 0;
    const double waited = gpu_wait_timeout(limit);
    ritmo_deferred_sample(waited < 0 ? 99 : ms_since(g_p.chain_time));
  }
  if (ok) {
    const s32 ring = g_interp.copy_to_ring(t);
    if (ring >= 0) t = ring;
  }
  g_p.deferred_target = t;
  g_p.deferred_no_inter = !ok;
  g_p.deferred_chain = g_p.chain_time;
  g_p.deferred_deadline = g_p.deadline;
  g_p.deferred_pending = true;
}

// The middle is built with pairing off and not presented here; the real target is booked, and
// clearing held_present takes the next step out of Held.
void held_build(const Present& p) {
  gpu_submit();
  g_interp.build_middle_frame(p.t, p.f.frame, false, p.f.res_scale, 0.5f);
  ritmo_schedule_real(p.t, g_p.chain_time, 0, 1);
  g_p.held_present = false;
}

// All printed times are relative to the chain start.
void late_line(int64_t late, int64_t before_wait, int64_t t_now) {
  if (qpc_to_ms(late) <= kLateLineMs || g_p.late_lines >= kLateLines) return;
  g_p.late_lines++;
  const int64_t chain = g_p.chain_time;
  fprintf(stderr,
          "[ritmo] intermediario atrasado no quadro %llu: %.1f ms (hora %.1f ms depois da saida; o jogo chegou em "
          "%.1f, montar %.1f, GPU pronta em %.1f; texturas criadas: %d, %.0f MB)\n",
          (unsigned long long)g_p.step.frame, qpc_to_ms(late), qpc_to_ms(g_p.deadline - chain),
          qpc_to_ms(g_p.step.t0 - chain), qpc_to_ms(t_now - g_p.step.t0),
          qpc_to_ms(before_wait - chain), g_perf.tex_created, g_perf.tex_mb);
}

// Presents the 0.5 quarter half a period after the first output (waiting only under pair60,
// clamped against 0.15 of a period) and marks 0.75 as owed to the next step. Under pair60 the real
// frame is booked three half-periods later: at 16.7 ms, 0.5 at +8.3 ms and the real frame at +25
// ms.
void second_quarter(const Present& p, int64_t t_out, bool pair60) {
  const int64_t h = ritmo_period() / 2;
  const bool ok2 = g_interp.render_at(0.5f, p.f.res_scale);
  g_p.third_pending = true;
  if (ok2 && pair60) {
    ritmo_wait_until(ritmo_clamp_deadline(t_out + h, t_out + h * 3 / 10));
    gpu_wait_idle();
  }
  if (ok2) g_interp.present_pending();
  if (pair60) ritmo_schedule_real(p.t, g_p.chain_time, t_out + 3 * h, 1);
}

void paired(const Present& p) {
  const bool pair60 = !g_p.pair_free;
  // 0.5 unless 120 steps were granted and the frame gap is not 1; then 0.25, the first of four
  // quarters.
  const float t = !g_p.steps120 || g_interp.frame_gap(p.f.frame) == 1 ? 0.5f : 0.25f;
  const bool ok = g_interp.build_middle_frame(p.t, p.f.frame, g_p.allowed, p.f.res_scale, t);
  int64_t t_out;
  // pair60 waits for the GPU, then the deadline, and reports lateness; pair_free presents at once.
  if (pair60) {
    lat_report(2, ms_since(p.t_now));
    if (ok && !g_interp.has_own_target()) {
      gpu_wait_idle();
      lat_gpu_stats();
    }
    const int64_t before_wait = qpc_now();
    ritmo_wait_until(g_p.deadline);
    t_out = qpc_now();
    g_interp.present_pending();
    if (ok) {
      const int64_t late = t_out - g_p.deadline;
      ritmo_late_sequence(qpc_to_ms(late));
      late_line(late, before_wait, p.t_now);
    }
  } else {
    t_out = qpc_now();
    g_interp.present_pending();
  }
  // Without a middle the real target goes out now, unless skip_real.
  if (!ok) {
    if (!p.skip_real) present_target(p.t);
    return;
  }
  const int64_t period = ritmo_period();
  const bool quarter_steps = g_interp.last_gap() != 1;
  // At 60 the real frame is booked one period after output; at 120 with gap 1 half a period after;
  // with quarters second_quarter takes over, which under pair_free presents without waiting or
  // booking.
  if (pair60 && !g_p.steps120)
    ritmo_schedule_real(p.t, g_p.chain_time, t_out + period, 1);
  else if (pair60 && !quarter_steps)
    ritmo_schedule_real(p.t, g_p.chain_time, t_out + period / 2, 1);
  else if (quarter_steps)
    second_quarter(p, t_out, pair60);
}

void plain(const Present& p) {
  const bool ok = g_interp.build_half(p.t, p.f.frame, g_p.allowed, p.f.res_scale);
  lat_report(2, ms_since(p.t_now));
  // Only a failed build_half shows the real target here, and only when skip_real is false.
  if (!ok && !p.skip_real) present_target(p.t);
}

void rhythm(const Present& p) {
  gpu_submit();
  const bool ok = g_interp.build_middle_frame(p.t, p.f.frame, g_p.allowed, p.f.res_scale, 0.5f);
  // A built middle is shown at the deadline and the real target booked one period after it.
  if (ok) {
    ritmo_wait_until(g_p.deadline);
    const int64_t t_out = qpc_now();
    g_interp.present_pending();
    ritmo_schedule_real(p.t, g_p.chain_time, t_out + ritmo_period(), 1);
    return;
  }
  const int64_t next = ritmo_next_output();
  // While 60 is suspended and a next output is known, the real target is booked 2.5 ms after it
  // instead of waiting.
  if (ritmo_suspended() && next != 0) {
    ritmo_schedule_real(p.t, g_p.chain_time, next + ms_to_qpc(2.5), 1);
    return;
  }
  ritmo_wait_until(g_p.deadline);
  present_target(p.t);
}

// After 6 samples takes the value at the top quarter of the sorted set, e.g. with 16 samples s[4],
// the fifth largest. Above 0.92 of a period sets late_flag and below 0.75 clears it; between the
// two the flag keeps its value, so small changes do not toggle it.
void late_flag_sample(bool extra) {
  const double ms = ms_since(g_p.chain_time) + (extra ? presenter_schedule_mean_ms() : 0);
  g_p.late_ring[g_p.late_samples++ % g_p.late_ring.size()] = ms;
  if (g_p.late_samples < 6) return;
  const size_t n = std::min<size_t>(g_p.late_samples, g_p.late_ring.size());
  std::array<double, 16> s = g_p.late_ring;
  std::sort(s.begin(), s.begin() + (std::ptrdiff_t)n, std::greater<double>());
  const double x = s[n / 4], period = qpc_to_ms(ritmo_period());
  if (x > 0.92 * period)
    g_p.late_flag = true;
  else if (x < 0.75 * period)
    g_p.late_flag = false;
}

// Only in ritmo diagnostic mode: sums each new frame's timings and prints the averages every 300
// frames, then starts again.
void async_report(double wait, double total, double first, double more) {
  if (!ritmo_diag()) return;
  g_p.async_wait += wait;
  g_p.async_total += total;
  g_p.async_first += first;
  g_p.async_more += more;
  if (++g_p.async_frames < kAsyncReportEvery) return;
  const double n = g_p.async_frames;
  fprintf(stderr,
          "[lat] async: espera de contrapressao %.2f ms, desenho+envio %.2f ms (1o %.2f, 2o e 3o %.2f; medios/quadro "
          "novo)\n",
          g_p.async_wait / n, g_p.async_total / n, g_p.async_first / n, g_p.async_more / n);
  g_p.async_frames = 0;
  g_p.async_wait = g_p.async_total = g_p.async_first = g_p.async_more = 0;
}

s32 ring_copy(s32 t) {
  const s32 ring = g_interp.copy_to_ring(t);
  return ring >= 0 ? ring : t;
}

// Builds every output of one real frame on the main thread and queues them with timestamps for the
// present thread.
void thread_mode(const Present& p) {
  if (!g_interp.target_drawn(p.t)) return;
  s32 t = p.t;
  const int scale = p.f.res_scale;
  // Slot sets alternate between 0 and 3, three slots each, unless one_set; backpressure first
  // waits until the queue holds fewer than 4 (1 with one set).
  const int slot = g_p.sw.one_set ? 0 : (int)(g_p.alternation++ % 2) * 3;
  const size_t limit = g_p.sw.one_set ? 1 : 4;
  const double waited = g_p.sw.backpressure ? presenter_wait_below(limit) : 0;
  const int64_t t_build = qpc_now();
  g_interp.select_slot(slot);
  const bool gap1 = g_interp.frame_gap(p.f.frame) == 1;
  const bool ok =
      g_interp.build_middle_frame(t, p.f.frame, g_p.allowed && g_p.pairable, scale, gap1 ? 0.5f : 0.25f);
  s32 mid = -1;
  if (ok) {
    mid = g_interp.take_middle_target();
    const bool last1 = g_interp.last_gap() == 1;
    // When the gap after the build differs from the one guessed before it, the first middle is
    // rendered again at the right point.
    if (!g_interp.has_own_target() && last1 != gap1) {
      g_interp.select_slot(slot);
      if (g_interp.render_at(last1 ? 0.5f : 0.25f, scale)) mid = g_interp.take_middle_target();
    }
  }
  const double first_ms = ms_since(t_build);
  const bool extra = ok && !g_interp.has_own_target();
  const bool steps120 = ok && g_interp.last_gap() != 1;
  const int64_t d = g_p.deadline, h = ritmo_period() / 2;
  const bool late_variant = g_p.sw.late == 2 || (g_p.sw.late == 1 && g_p.late_flag);
  const int64_t t_more = qpc_now();
  // The late variant queues only the first middle and hands the rest of the set to
  // presenter_schedule_set.
  if (late_variant && steps120 && extra) {
    t = ring_copy(t);
    presenter_enqueue(d, mid, 1, 1);
    presenter_schedule_set(slot, d, h, t, scale);
  } else {
    s32 second = -1, third = -1;
    if (steps120 && extra) {
      g_interp.select_slot(slot + 1);
      if (g_interp.render_at(0.5f, scale)) second = g_interp.take_middle_target();
      g_interp.select_slot(slot + 2);
      if (g_interp.render_at(0.75f, scale)) third = g_interp.take_middle_target();
    }
    g_interp.drop_kept_pair();
    g_interp.select_slot(0);
    if (!ok) gpu_submit();
    t = ring_copy(t);
    // Gap 1 queues the middle, or the target, at d and the real frame at d + h; quarters queue
    // 0.25, 0.5, 0.75 and the real frame half a period apart; with no own middle the target is
    // queued four times.
    if (g_interp.last_gap() == 1) {
      presenter_enqueue(d, extra ? mid : t, 1, ok ? 1 : 0);
      presenter_enqueue(d + h, t, 0, 0);
    } else if (extra) {
      presenter_enqueue(d, mid, 1, 1);
      if (second >= 0) presenter_enqueue(d + h, second, 1, 0);
      if (third >= 0) presenter_enqueue(d + 2 * h, third, 1, 0);
      presenter_enqueue(d + 3 * h, t, 0, 0);
    } else {
      for (int i = 0; i < 4; i++) presenter_enqueue(d + i * h, t, i < 3 ? 1 : 0, i == 0 && ok ? 1 : 0);
    }
  }
  if (g_p.sw.late == 1) late_flag_sample(extra);
  async_report(waited, ms_since(t_build), first_ms, ms_since(t_more));
}

// An HD movie frame replaces the GPU picture. The queue is drained first, and a frame number
// already shown is presented again rather than uploaded anew; no movie frame clears
// movie_presented, so the next one is always uploaded.
bool movie_frame() {
  HdFrame movie;
  if (!mpeg_hd_frame(&movie)) {
    g_p.movie_presented = false;
    return false;
  }
  presenter_drain();
  if (g_p.movie_presented && movie.number == g_p.movie_frame) {
    gpu_present_again();
  } else {
    gpu_present_pixels(movie.pixels, movie.width, movie.height);
    g_p.movie_frame = movie.number;
    g_p.movie_presented = true;
  }
  return true;
}

}  // namespace

// The booked frame goes out before the monitor and suspension state are updated for this step.
// allowed is reset from the suspension tick every step.
void pacing_decide(const PacingStep& s) {
  g_p.step = s;
  g_p.scheduled_presented = false;
  const int64_t period = ritmo_period();
  booked_present(period);
  ritmo_set_monitor(s.monitor_hz, s.phase_allowed);
  g_p.allowed = ritmo_suspension_tick();
  suspension_notice();
  compute_paths();
  decide();
}

// Returns false for a movie frame, a step without a target and Plain mode, and true after every
// other path. Without a target the 480 x 272 software picture is shown, if there is one.
bool gpu_frame_present(const GpuFrame& f) {
  if (movie_frame()) return false;
  if (f.target < 0) {
    if (f.picture) gpu_present_pixels(f.picture, 480, 272);
    return false;
  }
  const bool unchanged =
      f.target == g_p.last_target && g_interp.draw_count(f.target) == g_p.last_count && !f.overlay_sent;
  const bool skip_real =
      !g_interp.target_drawn(f.target) &&
      (g_p.scheduled_presented || (unchanged && g_p.step.limiter && g_interp.enabled() && g_p.sw.compasso));
  // A fast-forward step never pairs.
  g_p.allowed = g_p.allowed && !g_p.step.fast;
  const Present p{f, f.target, skip_real, qpc_now()};
  switch (g_p.mode) {
    case PaceMode::FlushPaired:
      flush_deferred();
      paired(p);
      return true;
    case PaceMode::FlushRhythm:
      flush_deferred();
      rhythm(p);
      return true;
    case PaceMode::FinishDeferred:
      finish_deferred();
      return true;
    case PaceMode::DeferredBuild:
      deferred_build(p);
      return true;
    case PaceMode::Held:
      held_build(p);
      return true;
    case PaceMode::Paired:
      paired(p);
      return true;
    case PaceMode::Rhythm:
      rhythm(p);
      return true;
    case PaceMode::Thread:
      thread_mode(p);
      return true;
    case PaceMode::Plain:
      if (g_p.pair_free) {
        paired(p);
        return false;
      }
      plain(p);
      return false;
  }
  return false;
}

PaceMode pacing_mode() { return g_p.mode; }
int64_t pacing_deadline() { return g_p.deadline; }
bool pacing_steps120() { return g_p.steps120; }

s32 gpu_last_presented_target() { return g_p.last_target; }

// Rebuilds the whole record, reading the environment switches again.
void gpu_present_forget() { g_p = Pacing{}; }
