/*
 * Turns recent timings, measured in ms after the last output (ritmo_chain_time), into presentation
 * deadlines. Each deadline function pushes the arrival offset into its ring, takes a percentile,
 * limits how fast the result moves and returns the chain time plus that offset. lat_gpu_stats
 * supplies the GPU finish phase and median that the 60 rhythm uses. Booked real frames supply w2,
 * which can raise that deadline. All state sits in g_d, and the environment switches are read on
 * the first call and again after ritmo_deadlines_reset.
 */
#include "host/ritmo_deadlines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/pacing_hooks.h"
#include "host/ritmo.h"
#include "runtime/dispatch.h"

namespace {

// Upper bound on the 60-rhythm offset and on each GPU finish sample.
constexpr double kMaxOffsetMs = 14;
// Largest change per call of a slewed offset, in ms.
constexpr double kSlewMs = 0.1;
// Calls during which the 120 half step stays refused after a refusal; each refusal restarts the
// count.
constexpr int kHalfStepFallback = 15;
// Refusal lines printed before going quiet, unless diagnostic mode is on.
constexpr unsigned kHalfStepLines = 20;
constexpr int kW2Every = 300;
constexpr size_t kGpuEvery = 300;

// A ring of the last N samples in milliseconds; the entry written is count mod N.
template <size_t N>
struct Ring {
  std::array<double, N> v{};
  unsigned count = 0;
  // Until N samples have come in, slots 0..count-1 are the only ones written, which pick relies
  // on.
  void push(double x) { v[count++ % N] = x; }
  size_t size() const { return std::min<size_t>(count, N); }
  // The element at floor(n * num / den) of the samples in ascending order.
  double pick(unsigned num, unsigned den) const {
    const size_t n = size();
    if (n == 0) return 0;
    std::array<double, N> tmp = v;
    // Example: 16 samples with p75 give k = 16*3/4 = 12, the 13th smallest, and p90 gives k = 14.
    // nth_element only looks at the first n slots, so unwritten zeros are ignored.
    const size_t k = n * num / den;
    std::nth_element(tmp.begin(), tmp.begin() + (std::ptrdiff_t)k, tmp.begin() + (std::ptrdiff_t)n);
    return tmp[k];
  }
  double p75() const { return pick(3, 4); }
  double p90() const { return pick(9, 10); }
};

// Running count, sum, sum of squares and maximum, enough for the mean and deviation printed by
// lat_report.
struct Series {
  unsigned n = 0;
  double sum = 0, sq = 0, max = 0;
};

const char* const kSeriesNames[5] = {
    "saidas consecutivas (ideal 16,68)",
    "quadro real: ms depois do inicio do trabalho do jogo (era ~33,4)",
    "montar o intermediario (ms; sem a fase: + apresentacao)",
    "lista do GE do quadro novo: comeco (ms depois da saida)",
    "lista do GE do quadro novo: fim = quadro real enviado a GPU (ms depois da saida)",
};

struct Deadlines {
  bool read = false;
  bool no_w2 = false, no_gpu = false;
  Ring<16> a, b, c, w;
  Ring<32> g;
  // phi is the p75 of arrivals + 0.5 ms, clamped to 1..10. w2 is the p75 of the booked frames'
  // take times, at most 12. gpu_phase and gpu_median are two order statistics of ring g. used is
  // the offset ritmo_deadline_60 returned last.
  double phi = 6.0, w2 = 0, gpu_phase = 0, gpu_median = 0, used = 0;
  // Consecutive GPU finishes later than used; the first one on time resets it.
  int gpu_after = 0;
  // Last slewed offsets; slew60 below 0 means no 60 deadline has been made yet.
  double slew60 = -1, slew_deferred = 0, slew120 = 0;
  int fallback = 0;
  unsigned fallback_lines = 0;
  Series series[5];
  // booked frames (diagnostic mode)
  int booked = 0, late = 0;
  double late_ms = 0, w2_sum = 0;
  // GPU finishes (diagnostic mode)
  std::vector<double> gpu_samples;
  int gpu_over = 0;
};
Deadlines g_d;

void settings() {
  if (g_d.read) return;
  g_d.read = true;
  g_d.no_w2 = getenv("HM_RITMO_SEM_W2") != nullptr;
  g_d.no_gpu = getenv("HM_RITMO_SEM_GPU") != nullptr;
}

double since_output_ms(int64_t t) { return qpc_to_ms(t - ritmo_chain_time()); }
double period_ms() { return qpc_to_ms(ritmo_period()); }

// Decreases limited to 0.1 ms per call.
double slow_fall(double t, double* prev) {
  // Rises take effect at once, while falls are limited: prev 5 and t 3 give 4.9.
  if (t <= *prev) t = std::max(t, *prev - kSlewMs);
  *prev = t;
  return t;
}

void half_step_refused(double u, double h) {
  // Prints only when no fallback is running, so one stretch of refusals gives one line.
  if (g_d.fallback == 0) {
    ++g_d.fallback_lines;
    if (g_d.fallback_lines <= kHalfStepLines || ritmo_diag())
      fprintf(stderr, "[ritmo] 120 FPS: fase tipica %.1f ms nao cabe em meio passo (%.1f ms): ~0.5 s no ritmo de 60 (%u vez(es))\n",
              u, h, g_d.fallback_lines);
  }
  g_d.fallback = kHalfStepFallback;
}

void booked_statistics(int64_t now, const RitmoBooking& b, double w2) {
  if (!ritmo_diag()) return;
  g_d.booked++;
  const double late = qpc_to_ms(now - b.deadline);
  // Lateness counts only when it is more than 1 ms past the booked deadline.
  if (late > 1) {
    g_d.late++;
    g_d.late_ms += late;
  }
  g_d.w2_sum += w2;
  if (g_d.booked < kW2Every) return;
  fprintf(stderr,
          "[lat] quadro real depois da hora: %d de %d (medio %.1f ms); w2 medio %.1f ms, w2 p75 %.1f ms, phi %.1f ms\n",
          g_d.late, g_d.booked, g_d.late ? g_d.late_ms / g_d.late : 0.0, g_d.w2_sum / g_d.booked, g_d.w2, g_d.phi);
  g_d.booked = g_d.late = 0;
  g_d.late_ms = g_d.w2_sum = 0;
}

void gpu_report(double c) {
  if (!ritmo_diag()) return;
  g_d.gpu_samples.push_back(c);
  if (c > g_d.used) g_d.gpu_over++;
  if (g_d.gpu_samples.size() < kGpuEvery) return;
  std::vector<double>& s = g_d.gpu_samples;
  std::sort(s.begin(), s.end());
  double sum = 0;
  for (double x : s) sum += x;
  // With 300 samples the printed percentiles are s[150], s[270] and s[291].
  const size_t n = s.size();
  fprintf(stderr,
          "[lat] GPU terminou o intermediario %.2f ms depois da saida (medio; p50 %.2f p90 %.2f p97 %.2f max %.2f), "
          "depois da fase em %d de %d; fase da GPU %.2f ms, tipica %.2f, usada %.2f ms\n",
          sum / n, s[n / 2], s[9 * n / 10], s[97 * n / 100], s.back(), g_d.gpu_over, (int)n, g_d.gpu_phase,
          g_d.gpu_median, g_d.used);
  s.clear();
  g_d.gpu_over = 0;
}

}  // namespace

int64_t ritmo_deadline_60(int64_t arrival, bool want120, uint8_t* use120) {
  settings();
  g_d.a.push(since_output_ms(arrival));
  // phi follows the 75th percentile of arrivals after the last output, kept within 1..10 ms.
  g_d.phi = std::clamp(g_d.a.p75() + 0.5, 1.0, 10.0);
  // w2 only counts once it has been learnt (ritmo_w2_p75 needs 4 samples) and only while
  // HM_RITMO_SEM_W2 is unset.
  const double w2_term = g_d.w2 > 0 && !g_d.no_w2 ? g_d.w2 + 0.5 : 0;
  const double l = std::max(g_d.phi, w2_term);
  double m = g_d.gpu_phase;
  const double h = period_ms() / 2;
  const int hz = ritmo_monitor_hz();
  // The half step is tried only with an unknown monitor rate or one of 100 Hz or more.
  if (want120 && (hz == 0 || hz >= 100)) {
    const double u = std::max(g_d.gpu_median, l);
    // Refused when the typical phase does not fit half a period plus 2 ms: with a 16.68 ms period
    // h is 8.34, so any u above 10.34 refuses.
    if (u > h + 2) {
      half_step_refused(u, h);
      want120 = false;
    } else if (g_d.fallback > 0) {
      g_d.fallback--;
      want120 = false;
    } else {
      // Accepted: the GPU term is limited to the median + 1 ms, so occasional slow GPU finishes do
      // not lift the offset.
      m = std::min(g_d.gpu_phase, g_d.gpu_median + 1);
    }
  } else if (want120) {
    want120 = false;
  }
  // The offset is the larger of the arrival and GPU terms, at most 14 ms.
  double t = std::min(std::max(l, m), kMaxOffsetMs);
  // On the first deadline, or when GPU finishes came late twice or more in a row and the offset
  // should rise, the new value is taken at once. Otherwise it moves 0.1 ms per call: last 8 and
  // wanted 9 give 8.1.
  if (g_d.slew60 < 0 || (g_d.gpu_after > 1 && g_d.slew60 < t)) {
    g_d.gpu_after = 0;
  } else {
    t = g_d.slew60 + std::clamp(t - g_d.slew60, -kSlewMs, kSlewMs);
  }
  // The slewed value is stored before the 120 cap, so leaving the half step resumes from it.
  g_d.slew60 = t;
  if (want120) t = std::min(t, h + 0.5);
  if (use120) *use120 = want120 ? 1 : 0;
  g_d.used = t;
  return ritmo_chain_time() + ms_to_qpc(t);
}

int64_t ritmo_deadline_deferred(int64_t arrival) {
  settings();
  const double x = since_output_ms(arrival);
  // Arrivals also feed ring a, so phi keeps learning during deferred mode.
  g_d.a.push(x);
  g_d.b.push(x);
  // p90 + 1 ms, at least 2 and at most a period - 0.7 ms. The added period below places the
  // intermediate one output later than at the 60 rhythm.
  double t = std::min(std::max(g_d.b.p90() + 1, 2.0), period_ms() - 0.7);
  t = slow_fall(t, &g_d.slew_deferred);
  return ritmo_chain_time() + ritmo_period() + ms_to_qpc(t);
}

int64_t ritmo_deadline_120(int64_t arrival) {
  settings();
  g_d.c.push(since_output_ms(arrival));
  // p90 of arrivals + 1 ms + the present thread's GPU margin, at most 1.8 periods and at least 1.5
  // ms.
  double t = std::max(std::min(g_d.c.p90() + 1 + ritmo_gpu_margin_ms(), 1.8 * period_ms()), 1.5);
  t = slow_fall(t, &g_d.slew120);
  const int64_t d = ritmo_chain_time() + ms_to_qpc(t);
  const int64_t r = ritmo_refresh_period();
  if (ritmo_refresh_per_frame() == 0 || r <= 0) return d;
  // The first time at or after d at the 120 phase of a refresh.
  const int64_t x = r + d - ritmo_vblank() - (int64_t)std::floor((double)r * ritmo_phase120()) - 1;
  // With p = vblank + floor(r * phase120), the result is p plus a whole number of refresh periods,
  // and the double modulo handles d before p. Example: r 100, p 30, d 250 gives x mod r = 19 and
  // 250 + 100 - 19 - 1 = 330. With d 230 the result is 230 itself.
  return d + r - (((x % r) + r) % r) - 1;
}

bool ritmo_take_scheduled(int32_t* target, int64_t* deadline, int64_t* start) {
  settings();
  // Copied by value because the booking is cleared below.
  const RitmoBooking b = ritmo_booking();
  if (b.deadline == 0) return false;
  // For flagged bookings, the time since the last output at the moment the frame is taken becomes
  // a w2 sample.
  if (b.flag) {
    const int64_t now = qpc_now();
    const double w2 = since_output_ms(now);
    g_d.w.push(w2);
    booked_statistics(now, b, w2);
    ritmo_w2_p75();
  }
  *target = b.target;
  *deadline = b.deadline;
  *start = b.start;
  ritmo_booking_clear();
  return true;
}

void ritmo_record_w2() {
  settings();
  g_d.w.push(since_output_ms(qpc_now()));
  ritmo_w2_p75();
}

void ritmo_w2_p75() {
  // Needs at least 4 samples; until then w2 keeps its last value.
  if (g_d.w.size() <= 3) return;
  g_d.w2 = std::min(g_d.w.p75(), 12.0);
}

void lat_gpu_stats() {
  settings();
  // No samples without an output chain to measure from.
  if (g_d.no_gpu || !ritmo_chain_active()) return;
  const double c = since_output_ms(qpc_now());
  // Each sample gets 0.3 ms of headroom and the 14 ms cap.
  g_d.g.push(std::min(c + 0.3, kMaxOffsetMs));
  g_d.gpu_after = c > g_d.used ? g_d.gpu_after + 1 : 0;
  std::array<double, 32> s = g_d.g.v;  // entries never written count as 0
  // Sorting all 32 slots mixes the unwritten zeros in with the samples. gpu_median therefore reads
  // 0 until 16 positive samples are in. Once the ring is full, s[30] is the second largest value
  // and s[16] the 17th smallest.
  std::sort(s.begin(), s.end());
  g_d.gpu_phase = s[30];
  g_d.gpu_median = s[16];
  gpu_report(c);
}

void lat_report(int series, double ms) {
  if (series < 0 || series > 4 || !ritmo_diag()) return;
  Series& s = g_d.series[series];
  s.n++;
  s.sum += ms;
  s.sq += ms * ms;
  s.max = std::max(s.max, ms);
  // Series 0 prints every 600 samples, the others every 300.
  if (s.n < (series == 0 ? 600u : 300u)) return;
  const double mean = s.sum / s.n;
  // Variance comes from the running sums and is clamped at 0 against rounding.
  const double dev = std::sqrt(std::max(0.0, s.sq / s.n - mean * mean));
  if (series == 1)
    fprintf(stderr, "[lat] %s: medio %.2f, desvio %.2f, max %.1f (fase phi %.1f ms)\n", kSeriesNames[series], mean,
            dev, s.max, g_d.phi);
  else
    fprintf(stderr, "[lat] %s: medio %.2f, desvio %.2f, max %.1f\n", kSeriesNames[series], mean, dev, s.max);
  s = Series{};
}

void ritmo_deadlines_deferred_restart() {
  g_d.b = Ring<16>{};
  // The deferred offset starts from the larger of phi and used, at most a period - 0.7 ms. From
  // there slow_fall lowers it by 0.1 ms per call instead of letting it drop at once.
  g_d.slew_deferred = std::min(std::max(g_d.phi, g_d.used), period_ms() - 0.7);
}

double ritmo_phi() { return g_d.phi; }
double ritmo_w2_term_p75() { return g_d.w2; }
double ritmo_gpu_phase() { return g_d.gpu_phase; }
double ritmo_gpu_median() { return g_d.gpu_median; }
// Also clears read, so the environment switches are read again.
void ritmo_deadlines_reset() { g_d = Deadlines{}; }

// The engine's display lists report into the latency series.
static void report_list_latency() { g_pacing_hooks.latency = lat_report; }
HM_STARTUP(report_list_latency);
