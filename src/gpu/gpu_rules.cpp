/*
 * Functions without state that work out one back-end decision each from the sizes or draw state
 * passed in, so both back-ends reach the same values.
 */
#include "gpu/gpu_rules.h"

#include <algorithm>

#include "gpu/gfx_record.h"

PresentPlan present_plan(int back_w, int back_h, int src_w, int src_h, int filter, int aspect, bool integer_scale) {
  PresentPlan p{};
  ImageRect r = fit_image_rect_for(aspect, back_w, back_h);
  // Integer scale takes the largest whole multiple k of 480x272 that fits. For example, 1920x1080
  // gives k = min(4, 3) = 3, which is 1440x816 at (240, 132). For 4:3 the width is 1088k/3,
  // clamped to the buffer. If k < 1 the fitted rectangle is kept.
  if (aspect != 1 && integer_scale) {
    int k = std::min(back_w / 480, back_h / 272);
    if (k >= 1) {
      int w = aspect == 2 ? std::min(back_w, 1088 * k / 3) : 480 * k;
      r = {(back_w - w) / 2, (back_h - 272 * k) / 2, w, 272 * k};
    }
  }
  p.x = r.x;
  p.y = r.y;
  p.w = r.w;
  p.h = r.h;
  p.mode = filter;
  // Otherwise k is the enlargement factor, never below 1, and a zero src_w is read as 1.
  p.k = std::max(1.0f, (float)r.w / (float)std::max(1, src_w));
  // An exact size match always uses point sampling. A smoothing filter on a picture smaller than
  // the source uses mode 3, with k the larger shrink ratio: a 1920x1088 source into 960x544 gives
  // k = 2.
  if (r.w == src_w && r.h == src_h) {
    p.mode = 0;
    p.k = 1;
  } else if (filter != 0 && (r.w < src_w || r.h < src_h)) {
    p.mode = 3;
    p.k = std::max((float)src_w / (float)std::max(1, r.w), (float)src_h / (float)std::max(1, r.h));
  }
  return p;
}

int blend_code_normal(int code) { return code >= 0 && code <= 13 ? code : 8; }

int blend_eq_normal(int eq) { return eq >= 0 && eq <= 5 ? eq : 0; }

u32 effective_write_mask(const DrawState& s) {
  // A clear writes the colour bits (7) only with 0x100 and the alpha bit (8) only with 0x200, so a
  // depth-only clear (0x400) writes no colour.
  if (s.clear) return (u32)s.wmask & ((s.clear & 0x100 ? 7u : 0u) | (s.clear & 0x200 ? 8u : 0u));
  return (u32)s.wmask & 15u;
}

u64 blend_key(const DrawState& s) {
  u64 key = effective_write_mask(s);
  if (!blends(s)) return key;
  key |= 1u << 4;
  key |= (u64)blend_code_normal(s.src) << 5;
  key |= (u64)blend_code_normal(s.dst) << 9;
  key |= (u64)blend_eq_normal(s.eq) << 13;
  if (s.aconst) key |= 1u << 20;
  return key;
}

ScissorRect scaled_scissor(const DrawState& s, int scale, int scaled_w, int scaled_h) {
  // Products are clamped to plus or minus 2^30 so that large scissor values cannot overflow int.
  // Right and bottom are exclusive, taken from the inclusive x2 + 1 and y2 + 1.
  auto scaled = [scale](int v) { return (int)std::clamp<long long>((long long)scale * v, -(1ll << 30), 1ll << 30); };
  return {std::max(0, scaled(s.sc_x1)), std::max(0, scaled(s.sc_y1)), std::min(scaled_w, scaled(s.sc_x2 + 1)),
          std::min(scaled_h, scaled(s.sc_y2 + 1))};
}

int choose_samples(int requested, int scaled_w, int scaled_h, const std::function<bool(int)>& device_allows) {
  if (requested < 2) return 1;
  // Tries requested, then each halving: 8, 4, 2. A count that is not a power of two, such as 6,
  // tries 6 and then 3.
  for (int count = requested; count > 1; count /= 2)
    if (device_allows(count) && (long long)scaled_w * scaled_h * count < 34000001) return count;
  return 1;
}

// Rings longer than 120 divide by the full scale; shorter ones divide by half the scale rounded up
// (scale 3 gives 2). The divisor is never below 1.
int ring_divisor(int length, int scale) { return length > 120 ? std::max(1, scale) : std::max(1, (scale + 1) / 2); }

