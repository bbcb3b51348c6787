// The orderly end of the process, from the window (close, Esc, the control
// channel) or from the game (sceKernelExitGame).
#pragma once

// Summaries, captures, the recent-texture list, audio off, the log finished,
// then the process ends with code 0 without running static destructors: it can
// run inside a window procedure on a guest stack with detached threads alive.
[[noreturn]] void game_quit();
// The run's closing "[perf]" and "[cpuprof]" summaries: every end of a run
// writes them, the quit above and the end of the last guest thread alike.
void run_summaries();
[[noreturn]] void game_exit();

// Drains the present thread and shuts the GPU back-end down: a driver torn
// down by the process exit while it still holds a swap chain and targets can
// fault there.
void quit_release_gpu();
