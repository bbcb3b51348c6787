// The frame step's pacing decision and GPU presentation: once per step it
// presents the real frame booked by the last step, decides how this step is
// paced (the deadline of its first output, the refresh multiple and the
// mode), and later presents: the real frame at once, an intermediate now and
// the real frame booked for the next step, a deferred present at the next
// step, or a set of timed presents handed to the present thread.
#pragma once

#include <cstdint>

#include "runtime/guest.h"

// What the step knows when it decides (before the control channel and input).
struct PacingStep {
  int64_t t0 = 0;      // the step's start, ticks
  u64 frame = 0;
  s32 target = -1;     // the frame's GPU target, -1 for none
  bool gpu = false;    // a GPU renderer runs and is ready
  bool vulkan = false;
  bool limiter = true;  // pacing on
  bool no_pace = false; // NO_PACE set
  bool fast = false;    // fast-forward or loading fast-forward
  bool f120 = false;    // the frame-rate setting is 120
  int monitor_hz = 0;
  bool phase_allowed = false;
  int res_scale = 1;
};
void pacing_decide(const PacingStep& s);

struct GpuFrame {
  s32 target = -1;               // the frame's GPU target, -1 for none
  const u32* picture = nullptr;  // the 480 x 272 picture buffer, 0x00RRGGBB
  bool overlay_sent = false;     // an overlay image went to the GPU in this step
  u64 frame = 0;
  int res_scale = 1;
};
// Presents as decided; true when the input is to be read again (after a
// pacing wait, so that it reaches the next frame).
bool gpu_frame_present(const GpuFrame& f);

// The step's modes, for tests.
enum class PaceMode { Plain, FinishDeferred, FlushPaired, FlushRhythm, DeferredBuild, Held, Paired, Rhythm, Thread };
PaceMode pacing_mode();
int64_t pacing_deadline();
bool pacing_steps120();

// What the step remembers between frames; forgotten at a renderer change.
s32 gpu_last_presented_target();
void gpu_present_forget();
