// The frame step's GPU presentation while no interpolation is built: an HD
// movie frame when one plays, the picture buffer when the frame has no GPU
// target, else the target itself (unless nothing changed and an intermediate
// would stand in for it). The pacing decision before it is the plain row:
// wait for the next output, then present.
#pragma once

#include "runtime/guest.h"

struct GpuFrame {
  s32 target = -1;               // the frame's GPU target, -1 for none
  const u32* picture = nullptr;  // the 480 x 272 picture buffer, 0x00RRGGBB
  bool overlay_sent = false;     // an overlay image went to the GPU in this step
  bool scheduled_presented = false;  // a real frame scheduled by the last step was presented in this one
  bool limiter_on = true;
  bool allowed = true;  // intermediates allowed in this step
  u64 frame = 0;
  int res_scale = 1;
  double t_now_ms = 0;  // time the presentation began (latency report)
};

void gpu_frame_present(const GpuFrame& f);

// What the step remembers between frames; forgotten at a renderer change.
s32 gpu_last_presented_target();
void gpu_present_forget();
