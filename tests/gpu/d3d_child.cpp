// The Direct3D 11 back-end in a process of its own, beside a diag.txt the
// test writes: "compile ENTRY PROFILE" compiles one entry point of the shipped
// shader source (a compiler that crashes fails one test only); "present N"
// presents N frames on a window of its own, about 15 ms apart; "busy" lets
// more GPU timings than the ring holds go unanswered, then presents until the
// per-second lines show whether timings are counted again.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/d3d11/d3d11_test_hooks.h"
#include "gpu/draw_cases.h"
#include "gpu/gpu.h"
#include "support/stderr_file_win.h"
#include "support/text_count.h"

namespace {

bool start_on_own_window() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HmD3dChild";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"d3d child", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 656, 399,
                           nullptr, nullptr, wc.hInstance, nullptr);
  return w && gpu_select(GPU_D3D11) && gpu_init(w);
}

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

int present_frames(int n) {
  if (!start_on_own_window()) return 3;
  std::vector<u32> picture(480 * 272, 0x00336699);
  const ULONGLONG first = GetTickCount64();
  for (int i = 0; i < n; i++) {
    gpu_present_pixels(picture.data(), 480, 272);
    pump();
    Sleep(15);
  }
  // The test judges the per-second line by how long the presents really took.
  fprintf(stderr, "[child] presents spanned %llu ms\n", GetTickCount64() - first);
  gpu_shutdown();
  return 0;
}

long not_ready(long) { return S_FALSE; }

int busy_after_a_full_ring() {
  if (!start_on_own_window()) return 3;
  const int slot = gpu_target_create(8, 8, 1);
  if (slot < 0) return 4;
  DrawState s = draw_cases::base_state();
  s.target = slot;
  const std::vector<GpuVertex> quad = draw_cases::full_quad(0xFFFFFFFF, 0);
  g_d3d_test.timing_result = not_ready;
  for (int i = 0; i < 80; i++) {  // one timing per flush, more than the 64 the ring holds
    gpu_draw(s, quad.data(), 6);
    gpu_flush();
  }
  g_d3d_test.timing_result = nullptr;
  std::string lines;
  {
    StderrCapture cap("busy_stderr.txt");
    fprintf(stderr, "[child] the GPU answers again\n");
    std::vector<u32> picture(480 * 272, 0x00336699);
    // Until a statistics line counts batches, or three lines did not; the bound only guards a hang.
    for (int i = 0; i < 5000; i++) {
      gpu_present_pixels(picture.data(), 480, 272);
      pump();
      lines = cap.text();
      const int all = count_of(lines, "[d3d] per s: GPU busy ");
      if (all > count_of(lines, " in 0 batches ") || all >= 3) break;
    }
  }
  remove("busy_stderr.txt");
  fputs(lines.c_str(), stderr);
  gpu_target_free((u32)slot);
  gpu_shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = 2;
  if (argc > 3 && !strcmp(argv[1], "compile")) {
    bool ok = d3d_compile_check(argv[2], argv[3]);
    fflush(stderr);
    printf("%s %s atest %d\n", ok ? "ok" : "failed", argv[2], (int)g_gpu_atest.load());
    rc = ok ? 0 : 1;
  } else if (argc > 2 && !strcmp(argv[1], "present")) {
    rc = present_frames(atoi(argv[2]));
  } else if (argc > 1 && !strcmp(argv[1], "busy")) {
    rc = busy_after_a_full_ring();
  }
  fflush(stderr);
  fflush(stdout);
  return rc;
}
