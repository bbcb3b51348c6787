// How long the host worked on each frame (pacing waits excluded): slow and
// heavy frames explained in the log, the figures of the FPS box, a summary
// every 600 frames and one for the whole run at quit.
#pragma once

#include <cstdint>

// What the frame step measured for one frame, at its time t3 (QPC ticks).
struct FrameSample {
  int64_t t3 = 0;
  double message_ms = 0;  // window messages of the step
  double control_ms = 0;  // requests and switches of the step
  double ge_us = 0;       // the graphics engine's summed time of the frame
  bool foreground = true; // the game window is the foreground window
};

struct PerfFigures {
  double fps = 0;
  double ms_per_frame = 0;
  int tex_created = 0;  // textures created on the GPU in the last frame
  double tex_mb = 0;
  double last_work_ms = 0;
};
extern PerfFigures g_perf;

// The note box of a player mark adds the time it kept the game paused.
extern double g_note_pause_ms;
// The clock that times the reports' own cost (the pacing clock; tests set their own).
extern int64_t (*g_perf_clock)();

// Accounts one frame; every 600 frames writes the stretch summary. A frame
// over the heavy threshold is explained in three lines, at most once a second
// (the frames between are counted in one line); the time spent writing them
// is left out of the next frame's work.
void perf_frame(const FrameSample& s);
// Stretch summary; with final also the run summary and the run's mean split
// of a frame, the GPU back-end's own time apart from the frame loop's.
void perf_report(bool final);
// The present time of a frame step: started at tp, done at its end.
void perf_present_start(int64_t tp);
void perf_present_done(int64_t now);
// Back to a fresh run (tests).
void perf_reset();
