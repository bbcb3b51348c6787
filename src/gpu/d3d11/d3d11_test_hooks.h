// What the Direct3D 11 back-end's tests reach inside it: a call just before
// each swap-chain Present (where the back buffer can still be read), a
// replacement for Present's result (to act out a lost device) and one for the
// readiness of a GPU timing measurement (to act out a GPU that lags behind).
#pragma once

#include <vector>

#include "runtime/guest.h"

struct D3dTestHooks {
  void (*before_present)() = nullptr;
  long (*present_result)(long hr) = nullptr;
  long (*timing_result)(long hr) = nullptr;
};
extern D3dTestHooks g_d3d_test;

// The current back buffer's pixels (bytes R, G, B, A), rows packed.
bool d3d_back_buffer_read(std::vector<u32>* pixels, int* width, int* height);
// Compiles one entry point of the shipped shader source; false with the compiler's message.
bool d3d_compile_check(const char* entry, const char* profile);
