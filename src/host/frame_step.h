// The host's work for one vertical blank (`display_present`): window messages
// and requests, device loss, the frame count, test switches, fast-forward and
// frame pacing, the control channel and input, the picture fetch with its
// loading-screen detection, overlays, snapshots and the presentation.
#pragma once

#include <cstdint>

#include "runtime/guest.h"

void display_present();

// What the frame step needs of the game window; the window code fills it.
struct FrameWindow {
  void (*paint)() = nullptr;            // draws the shown frame into the window now
  void (*cursor_tick)() = nullptr;      // hides an idle cursor
  int (*monitor_hz)() = nullptr;        // the window's monitor rate, 0 when unknown
  void (*renderer_switch)(int r) = nullptr;
  void (*exclusive_apply)() = nullptr;
  int (*phase_lock_setting)() = nullptr;  // diag.txt "phase_lock", default 1
};
extern FrameWindow g_frame_window;
#ifdef _WIN32
// Fills g_frame_window for the game window; a high-resolution timer for the pacing waits.
void frame_window_install();
void ritmo_install_timer();
#endif

// Consecutive loading frames; loading fast-forward runs from 12 on.
extern u32 g_loading_frames;
inline constexpr u32 kLoadingFastForward = 12;

// Counts a frame's loading samples into the counter; true when the shown
// picture is to be blacked out (12th loading frame in a row or later, the
// picture converted from guest memory, the black-out not switched off).
bool loading_update(u32* count, bool loading, bool from_conversion, bool no_loading_ff);

// Fast-forward at speed s: the next deadline from the last (0 none) and now,
// steady at 60 x s steps per second; *wait_until is the time to wait for (0 none).
int64_t ff_next_deadline(int64_t deadline, int64_t now, int64_t freq, int speed, int64_t* wait_until);

// The idle cursor, timed on the pacing clock: given the mouse moves seen so
// far and whether a pad is in use, true once the cursor has been still for 5 s
// (3 s with a pad) and is not hidden yet. A move shows it again (g_cursor_hidden).
bool cursor_idle_due(unsigned long long moves, bool pad);

// Device losses: the count in the current minute window after one more loss at now_ms.
struct LossWindow {
  uint64_t start_ms = 0;
  int count = 0;
};
int loss_count_after(LossWindow* w, uint64_t now_ms);

// The size of the picture the last step presented: on the GPU path the HD
// movie frame or the frame's target at the internal resolution.
void presented_picture_size(int* width, int* height);

// Back to a fresh run (tests).
void frame_step_reset();
