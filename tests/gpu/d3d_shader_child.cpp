// Compiles one entry point of the shipped shader source in a process of its
// own, so that a compiler that crashes fails one test only.
// Usage: d3d_shader_child ENTRY PROFILE; exit 0 when it compiled.
#include <cstdio>

#include "gpu/d3d11/d3d11_test_hooks.h"
#include "gpu/gpu.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  bool ok = d3d_compile_check(argv[1], argv[2]);
  fflush(stderr);
  printf("%s %s atest %d\n", ok ? "ok" : "failed", argv[1], (int)g_gpu_atest.load());
  return ok ? 0 : 1;
}
