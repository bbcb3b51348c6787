#include "host/gpu_present.h"

#include <cstdlib>

#include "gpu/gpu.h"
#include "runtime/service_stubs.h"

namespace {

struct PresentMemory {
  s32 last_target = -1;
  u32 last_count = 0;
  bool movie_presented = false;
  u32 movie_frame = 0;
};
PresentMemory g_present;

// HM_COMPASSO counts only when set to the integer 0.
bool compasso_on() {
  static const bool on = [] {
    const char* v = getenv("HM_COMPASSO");
    if (!v || !*v) return true;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return !(*end == '\0' && n == 0);
  }();
  return on;
}

void present_target(s32 target) {
  gpu_present((u32)target);
  g_present.last_target = target;
  g_present.last_count = interp_draw_count(target);
}

}  // namespace

void gpu_frame_present(const GpuFrame& f) {
  HdFrame movie;
  if (mpeg_hd_frame(&movie)) {
    presenter_drain();
    if (g_present.movie_presented && movie.number == g_present.movie_frame) {
      gpu_present_again();
    } else {
      gpu_present_pixels(movie.pixels, movie.width, movie.height);
      g_present.movie_frame = movie.number;
      g_present.movie_presented = true;
    }
    return;
  }
  g_present.movie_presented = false;
  if (f.target < 0) {
    if (f.picture) gpu_present_pixels(f.picture, 480, 272);
    return;
  }
  const bool unchanged = f.target == g_present.last_target &&
                         interp_draw_count(f.target) == g_present.last_count && !f.overlay_sent;
  const bool skip_real =
      !interp_target_drawn(f.target) &&
      (f.scheduled_presented || (unchanged && f.limiter_on && interp_enabled() && compasso_on()));
  const bool built = interp_build_half(f.target, f.frame, f.allowed, f.res_scale);
  lat_report(2, qpc_to_ms(qpc_now()) - f.t_now_ms);
  if (!built && !skip_real) present_target(f.target);
}

s32 gpu_last_presented_target() { return g_present.last_target; }

void gpu_present_forget() { g_present = PresentMemory{}; }
