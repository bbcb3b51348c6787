// Rules both GPU back-ends share: where the picture goes in the window and
// how it is filtered, the blend key of a draw, the scaled scissor, the
// multisample choice and the capture ring's image size.
#pragma once

#include <functional>

#include "gpu/gpu.h"

// --- presentation ---

struct PresentPlan {
  int x, y, w, h;  // picture rectangle in the back buffer
  int mode;        // 0 point, 1 sharp bilinear, 2 bilinear, 3 reduction
  float k;
};
// The picture rectangle of a W x H back buffer and the "ps_present" mode for a
// sw x sh source under the filter, aspect and integer-scale settings.
PresentPlan present_plan(int back_w, int back_h, int src_w, int src_h, int filter, int aspect, bool integer_scale);

// Factor codes 14 and above draw as 8 and equation codes outside 0..5 as add:
// they share a key so the caches stay small and unambiguous.
// Blending takes part: on, and not a clear.
inline bool blends(const DrawState& s) { return s.blend && !s.clear; }
int blend_code_normal(int code);
int blend_eq_normal(int eq);
u32 effective_write_mask(const DrawState& s);
// Blend cache key: bits 0-3 write mask, 4 blending, 5-8 src, 9-12 dst, 13 up eq, 20 alpha from the constant.
u64 blend_key(const DrawState& s);

struct ScissorRect {
  int left, top, right, bottom;
  bool empty() const { return right <= left || bottom <= top; }
};
ScissorRect scaled_scissor(const DrawState& s, int scale, int scaled_w, int scaled_h);

// The sample count for a target: from `requested` down by halves while the
// device refuses it or the image would exceed 34,000,000 samples.
int choose_samples(int requested, int scaled_w, int scaled_h, const std::function<bool(int)>& device_allows);

// Capture ring: native images for long rings, about half the scale for short ones.
int ring_divisor(int length, int scale);
