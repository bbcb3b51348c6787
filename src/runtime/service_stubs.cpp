#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>

#include "host/ctl_channel.h"





// --- window, settings and frame statistics ---




void tex_usage_marks(u32) {}

// --- the title module's drawing ---

TitleFrameStub g_title_frame_stub;

bool title_draw_modern_window_frame(SwapCtx*, u32 list_word, float left, float top, float right, float bottom,
                                    int alpha, int style) {
  if (g_title_frame_stub.record) g_title_frame_stub.asked.push_back({list_word, left, top, right, bottom, alpha, style});
  return g_title_frame_stub.answer;
}


