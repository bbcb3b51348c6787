// The Direct3D 11 back-end in a process of its own, beside a diag.txt the
// test writes: "compile ENTRY PROFILE" compiles one entry point of the shipped
// shader source (a compiler that crashes fails one test only); "present N"
// presents N frames on a window of its own, about 15 ms apart.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/d3d11/d3d11_test_hooks.h"
#include "gpu/gpu.h"

namespace {

int present_frames(int n) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"HmD3dChild";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"d3d child", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 656, 399,
                           nullptr, nullptr, wc.hInstance, nullptr);
  if (!w || !gpu_select(GPU_D3D11) || !gpu_init(w)) return 3;
  std::vector<u32> picture(480 * 272, 0x00336699);
  const ULONGLONG first = GetTickCount64();
  for (int i = 0; i < n; i++) {
    gpu_present_pixels(picture.data(), 480, 272);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(15);
  }
  // The test judges the per-second line by how long the presents really took.
  fprintf(stderr, "[child] presents spanned %llu ms\n", GetTickCount64() - first);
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
  }
  fflush(stderr);
  fflush(stdout);
  return rc;
}
