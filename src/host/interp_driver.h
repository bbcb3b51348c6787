// What the frame step and the present thread ask of the frame interpolation,
// as one table: the interpolation's own functions by default, a scripted
// table in tests of the pacing paths.
#pragma once

#include <cstdint>

#include "runtime/guest.h"

struct InterpDriver {
  bool (*enabled)();
  u32 (*draw_count)(s32 target);
  bool (*target_drawn)(s32 target);
  bool (*can_pair)(s32 target, u64 frame, bool allowed);
  u64 (*frame_gap)(u64 frame);
  u64 (*last_gap)();
  bool (*has_own_target)();
  bool (*build_middle_frame)(s32 target, u64 frame, bool allowed, int scale, float t);
  bool (*build_half)(s32 target, u64 frame, bool allowed, int scale);
  bool (*render_at)(float t, int scale);
  void (*present_pending)();
  s32 (*take_middle_target)();
  void (*select_slot)(int i);
  void (*drop_kept_pair)();
  s32 (*copy_to_ring)(s32 target);
};
extern InterpDriver g_interp;
// The interpolation's own functions.
InterpDriver interp_driver_default();
