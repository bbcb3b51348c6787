// The graphics engine's state: the register file the command interpreter writes
// and every drawing module reads by command number, the matrices, the palette and
// the current vertex and index addresses. One instance, zero at start, copied
// whole into save-state snapshots.
#pragma once

#include "runtime/guest.h"

// Order of the matrix load counters.
enum GeMatrixLoad : int { GE_LOAD_WORLD = 0, GE_LOAD_VIEW, GE_LOAD_PROJ, GE_LOAD_TEXGEN, GE_LOAD_BONE };

struct GeState {
  u32 reg[256];  // low 24 bits of the last word of each command number
  float world[12];
  float view[12];
  float proj[16];
  float texgen[12];
  float bones[96];
  s32 load[5];  // next element index of each matrix, see GeMatrixLoad
  u8 clut[8192];
  s32 clut_len;
  u32 vaddr;
  u32 iaddr;
};

extern GeState g_ge_state;

// A register holding a float: the 24 command bits are the top of the bit pattern.
inline float ge_reg_float(u32 data) {
  u32 bits = data << 8;
  float f;
  static_assert(sizeof f == sizeof bits);
  __builtin_memcpy(&f, &bits, 4);
  return f;
}

// Comparison of the depth, alpha and stencil tests, on unsigned operands.
inline bool ge_test_func(u32 func, u32 a, u32 b) {
  switch (func & 7) {
    case 0: return false;
    case 1: return true;
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    default: return a >= b;
  }
}
