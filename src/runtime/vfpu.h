// Interpreter for the vector floating-point unit. Generated code hands every
// vector instruction word it does not run itself to vfpu_exec; the unit's whole
// state (registers, prefixes, condition bits, random state) lives in the context.
#pragma once

#include "runtime/guest.h"

// Executes one instruction word on the context's vector registers.
void vfpu_exec(CpuContext* ctx, u32 instruction);

// Logs the word with a short description and ends the process with EXIT_VFPU.
[[noreturn]] void vfpu_unsupported(u32 instruction, const char* text);

// Register numbering, shared with the translator's own vector loads, stores and
// branches. A register number r = row * 32 + matrix * 4 + column; bit 5 of an
// operand marks the transposed (row) form.

// Registers of the n lanes (1 to 4) of the vector operand r.
constexpr void vfpu_vector_indices(int r, int n, int out[4]) {
  int m = (r >> 2) & 7, c = r & 3;
  bool transposed = n > 1 && (r & 0x20);
  int k0 = n == 1 ? (r >> 5) & 3 : n == 3 ? (r >> 6) & 1 : (r >> 5) & 2;
  for (int i = 0; i < n; i++) {
    int k = (k0 + i) & 3;
    out[i] = transposed ? c * 32 + m * 4 + k : k * 32 + m * 4 + c;
  }
}

// Registers of the n x n matrix operand r: out[i][j] is row i, column j. A 1 x 1
// matrix is the single register r.
constexpr void vfpu_matrix_indices(int r, int n, int out[4][4]) {
  if (n == 1) {
    out[0][0] = r & 0x7F;
    return;
  }
  int m = (r >> 2) & 7, c = r & 3;
  bool transposed = r & 0x20;
  int k0 = n == 3 ? (r >> 6) & 1 : (r >> 5) & 2;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      int a = (k0 + i) & 3, b = (c + j) & 3;
      out[i][j] = transposed ? a + b * 32 + m * 4 : a * 32 + b + m * 4;
    }
  }
}

// Half-precision conversions on bit patterns (float to half truncates).
u32 vfpu_f2h(u32 float_bits);
u32 vfpu_h2f(u32 half_bits);

// Sine and cosine of an angle in quarter turns (1.0 = 90 degrees), exact at
// multiples of a quarter turn.
float vfpu_sin_quarter(float x);
float vfpu_cos_quarter(float x);
