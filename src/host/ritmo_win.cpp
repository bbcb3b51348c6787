// What the pacing clock asks of Windows: a high-resolution waitable timer per
// waiting thread, the system timer at 1 ms, the desktop composition's timing
// and the present thread's priority.
#include <windows.h>
#include <dwmapi.h>

#include <cmath>

#include "host/frame_step.h"
#include "host/ritmo.h"

// mingw's headers lack it; Windows 10 1803 and Wine 8 accept it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr DWORD kTimerWaitMaxMs = 50;

// Each waiting thread (the frame step, the present thread) sleeps on its own timer.
HANDLE thread_timer() {
  thread_local bool tried = false;
  thread_local HANDLE timer = nullptr;
  if (!tried) {
    tried = true;
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  }
  return timer;
}

bool timer_sleep(double ms) {
  HANDLE timer = thread_timer();
  if (!timer) return false;
  LARGE_INTEGER due;
  due.QuadPart = -(LONGLONG)(ms * 10000);
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  WaitForSingleObject(timer, kTimerWaitMaxMs);
  return true;
}

void spin() { YieldProcessor(); }

// The composition reports performance-counter times: brought onto the
// pacing clock through a pair of readings taken together.
bool composition(RitmoComposition* out) {
  DWM_TIMING_INFO info = {};
  info.cbSize = sizeof info;
  if (FAILED(DwmGetCompositionTimingInfo(nullptr, &info))) return false;
  LARGE_INTEGER q, f;
  QueryPerformanceCounter(&q);
  const int64_t ours = qpc_now();
  QueryPerformanceFrequency(&f);
  if (f.QuadPart <= 0) return false;
  const double scale = (double)qpc_freq() / (double)f.QuadPart;
  out->rate_num = info.rateRefresh.uiNumerator;
  out->rate_den = info.rateRefresh.uiDenominator;
  out->refresh_period = (int64_t)std::llround((double)info.qpcRefreshPeriod * scale);
  out->vblank = ours + (int64_t)std::llround((double)((int64_t)info.qpcVBlank - q.QuadPart) * scale);
  return true;
}

void top_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST); }

}  // namespace

void ritmo_install_timer() {
  timeBeginPeriod(1);
  g_ritmo_host.timer_sleep = timer_sleep;
  g_ritmo_host.spin = spin;
  g_ritmo_host.composition = composition;
  g_ritmo_host.top_priority = top_priority;
}
