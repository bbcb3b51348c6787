#include "ge/vertex_decode.h"

#include "ge/ge_state.h"

void ge_viewport_project(RasterVertex& v) {
  const u32* r = g_ge_state.reg;
  float w = v.clip[3];
  float c = w > 1e-6f ? w : 1e-6f;  // also for a NaN w
  v.q = 1.0f / c;
  float sx = ge_reg_float(r[0x42]), sy = ge_reg_float(r[0x43]), sz = ge_reg_float(r[0x44]);
  float cx = ge_reg_float(r[0x45]), cy = ge_reg_float(r[0x46]), cz = ge_reg_float(r[0x47]);
  float ox = (float)(r[0x4C] & 0xFFFF) / 16.0f;
  float oy = (float)(r[0x4D] & 0xFFFF) / 16.0f;
  v.x = v.clip[0] * sx / c + cx - ox;
  v.y = v.clip[1] * sy / c + cy - oy;
  v.z = sz * v.clip[2] / c + cz;
  if (pass_scale > 1) {
    v.x *= (float)pass_scale;
    v.y *= (float)pass_scale;
  }
}
