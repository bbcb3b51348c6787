/*
 * Turns one raw vertex into a screen-space RasterVertex. vertex_format unpacks the vertex-type
 * word into component formats and byte offsets, and vertex_decode reads position, texture
 * coordinates and colour at those offsets. Through-mode vertices keep their raw coordinates.
 * Others are skinned with the bone matrices, transformed by the world, view and projection
 * matrices, mapped to the screen by ge_viewport_project, and lit by light_vertex when lighting is
 * on. Everything reads g_ge_state registers and matrices, and pass_scale widens the screen
 * position during a scaled pass.
 */
#include "ge/vertex_decode.h"

#include <cmath>
#include <cstring>

#include "ge/ge_state.h"

namespace {

// Fixed-point scales: an 8-bit value of 64 or a 16-bit value of 16384 both give 0.5.
constexpr float kScale7 = 1.0f / 128.0f;
constexpr float kScale15 = 1.0f / 32768.0f;
constexpr float kTiny = 1e-12f;

u32 round_up(u32 v, u32 a) { return (v + a - 1) / a * a; }

// Formats 1, 2 and 3 take 1, 2 and 4 bytes per component.
u32 component_bytes(u32 fmt) { return fmt == 3 ? 4 : fmt; }

template <typename T>
T load(const u8* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Signed normal or position components in the vertex's format, scaled unless raw.
void read_vec3(const u8* p, u32 fmt, bool raw, float out[3]) {
  for (int i = 0; i < 3; i++) {
    switch (fmt) {
      case 3: out[i] = load<float>(p + 4 * i); break;
      case 2: out[i] = raw ? (float)load<int16_t>(p + 2 * i) : (float)load<int16_t>(p + 2 * i) * kScale15; break;
      case 1: out[i] = raw ? (float)load<int8_t>(p + i) : (float)load<int8_t>(p + i) * kScale7; break;
      default: out[i] = 0; break;
    }
  }
}

// Widens a channel to 8 bits so full scale stays full: 31 gives 255, 16 gives 131, and a nibble of
// 15 times 17 gives 255.
u32 expand5(u32 v) { return v * 255 / 31; }
u32 expand6(u32 v) { return v * 255 / 63; }
u32 expand4(u32 v) { return v * 17; }
u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// Format 7 is a 32-bit word. Format 4 is 565 with red in the low bits, format 5 is 5551 with alpha
// from bit 15, and format 6 is 4444.
u32 decode_color(const u8* p, u32 fmt) {
  if (fmt == 7) return load<u32>(p);
  u32 c = load<u16>(p);
  switch (fmt) {
    case 4: return rgba(expand5(c & 31), expand6((c >> 5) & 63), expand5((c >> 11) & 31), 255);
    case 5: return rgba(expand5(c & 31), expand5((c >> 5) & 31), expand5((c >> 10) & 31), (c & 0x8000) ? 255 : 0);
    case 6: return rgba(expand4(c & 15), expand4((c >> 4) & 15), expand4((c >> 8) & 15), expand4((c >> 12) & 15));
    default: return c;  // formats 1 to 3 have a 2-byte slot: its bits as the low half of an RGBA8 word
  }
}

// The default case covers format 1: an 8-bit weight of 128 and a 16-bit weight of 32768 both give
// 1.0.
float read_weight(const u8* p, u32 fmt, u32 i) {
  switch (fmt) {
    case 3: return load<float>(p + 4 * i);
    case 2: return (float)load<u16>(p + 2 * i) * kScale15;
    default: return (float)p[i] * kScale7;
  }
}

// Sum of weight x (bone i applied to (v, w)); zero weights add nothing.
void skin(const u8* vtx, const VertexFormat& f, u32 weight_off, const float v[3], float w, float out[3]) {
  out[0] = out[1] = out[2] = 0;
  for (u32 i = 0; i < f.wt_count; i++) {
    float wt = read_weight(vtx + weight_off, f.wt_fmt, i);
    if (wt == 0.0f) continue;
    float t[3];
    ge_mat34_apply(g_ge_state.bones + 12 * i, v, w, t);
    for (int k = 0; k < 3; k++) out[k] += wt * t[k];
  }
}

float length3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A vector at or below kTiny in length is left as it is, so a zero vector never divides by zero.
void normalize_if_long(float v[3], float len) {
  if (len > kTiny)
    for (int i = 0; i < 3; i++) v[i] /= len;
}

struct Rgb {
  float c[3];
};
Rgb rgb_of(u32 word) {
  return Rgb{{(float)(word & 0xFF) / 255.0f, (float)((word >> 8) & 0xFF) / 255.0f, (float)((word >> 16) & 0xFF) / 255.0f}};
}
void reg_vec3(u32 first, float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = ge_reg_float(g_ge_state.reg[first + i]);
}

// Clamps to [0, 1], then rounds to nearest: 0.5 gives floor(128.0) = 128.
u32 channel_byte(float v) {
  if (v >= 1.0f) return 255;
  if (v <= 0.0f) return 0;
  return (u32)std::floor(v * 255.0f + 0.5f);
}

// Each material colour comes from the vertex colour when its bit in register 0x53 is set and the
// vertex has a colour, and from its register otherwise. The result replaces out.color.
void light_vertex(RasterVertex& out, const u8* vtx, const VertexFormat& f, u32 weight_off, const float world_pos[3]) {
  const u32* reg = g_ge_state.reg;
  const bool has = out.has_color != 0;
  const u32 mat = reg[0x53];
  const Rgb amb_mat = (mat & 1) && has ? rgb_of(out.color) : rgb_of(reg[0x55]);
  const u32 amb_alpha = (mat & 1) && has ? out.color >> 24 : reg[0x58] & 0xFF;
  const Rgb dif_mat = (mat & 2) && has ? rgb_of(out.color) : rgb_of(reg[0x56]);
  const Rgb spc_mat = (mat & 4) && has ? rgb_of(out.color) : rgb_of(reg[0x57]);

  // Without a normal in the vertex, (0, 0, 1) is lit.
  float n[3] = {0, 0, 1};
  if (f.nrm_fmt) read_vec3(vtx + f.nrm_off, f.nrm_fmt, false, n);
  if (f.wt_fmt) {
    float s[3];
    skin(vtx, f, weight_off, n, 0.0f, s);
    memcpy(n, s, sizeof n);
  }
  // Bit 0 of register 0x51 reverses the normal before the world transform.
  if (reg[0x51] & 1)
    for (float& c : n) c = -c;
  float wn[3];
  ge_mat34_apply(g_ge_state.world, n, 0.0f, wn);
  normalize_if_long(wn, length3(wn));

  const Rgb gamb = rgb_of(reg[0x5C]), emis = rgb_of(reg[0x54]);
  float col[3];
  for (int k = 0; k < 3; k++) col[k] = gamb.c[k] * amb_mat.c[k] + emis.c[k];
  const float spow = ge_reg_float(reg[0x5B]);

  // Up to four lights, each enabled by bit 0 of register 0x18 + i. In the type register, the low 2
  // bits choose the diffuse and specular mode and bits 8 and 9 the kind. Kind 0 treats the light's
  // vector as a direction; the other kinds treat it as a position.
  for (u32 i = 0; i < 4; i++) {
    if (!(reg[0x18 + i] & 1)) continue;
    const u32 type = reg[0x5F + i], comps = type & 3, kind = (type >> 8) & 3;
    float L[3];
    reg_vec3(0x63 + 3 * i, L);
    float fac = 1.0f;
    if (kind == 0) {
      normalize_if_long(L, length3(L));
    } else {
      // For a positioned light, L becomes the vector from the vertex to the light. The attenuation
      // is 1 / (a + b d + c d^2), capped at 1 and left at 1 when the sum is tiny. With constants
      // 1, 0.5 and 0 at d = 2 the sum is 2, giving a factor of 0.5.
      for (int k = 0; k < 3; k++) L[k] -= world_pos[k];
      float d = length3(L);
      normalize_if_long(L, d);
      float a = ge_reg_float(reg[0x7B + 3 * i]) + ge_reg_float(reg[0x7C + 3 * i]) * d +
                ge_reg_float(reg[0x7D + 3 * i]) * d * d;
      if (a > 1e-6f) fac = 1.0f / a < 1.0f ? 1.0f / a : 1.0f;
      // Spot light: -s is the cosine between the spot direction and the light-to-vertex direction.
      // The vertex is lit only when that cosine reaches the cutoff in 0x8B + i, and is then scaled
      // by the cosine raised to the exponent in 0x87 + i.
      if (kind == 2) {
        float D[3];
        reg_vec3(0x6F + 3 * i, D);
        normalize_if_long(D, length3(D));
        float s = dot3(D, L);
        if (ge_reg_float(reg[0x8B + i]) <= -s)
          fac *= ge_powf(-s > 0.0f ? -s : 0.0f, ge_reg_float(reg[0x87 + i]));
        else
          fac = 0.0f;
      }
    }
    const float ndotl = dot3(wn, L);
    float g = ndotl > 0.0f ? ndotl : 0.0f;
    float h = 0.0f;
    // Mode 2 raises the diffuse term to the specular power. Mode 1 adds a specular term from the
    // half vector L + (0, 0, 1), and only for faces turned toward the light.
    if (comps == 2) {
      g = g > 0.0f ? ge_powf(g, spow) : 0.0f;
    } else if (comps == 1 && ndotl >= 0.0f) {
      float H[3] = {L[0], L[1], L[2] + 1.0f};
      float hl = length3(H);
      if (hl > kTiny) {
        float hp = dot3(wn, H) / hl;
        if (hp > 0.0f) h = ge_powf(hp, spow);
      }
    }
    const Rgb la = rgb_of(reg[0x8F + 3 * i]), ld = rgb_of(reg[0x90 + 3 * i]), ls = rgb_of(reg[0x91 + 3 * i]);
    for (int k = 0; k < 3; k++)
      col[k] += fac * (la.c[k] * amb_mat.c[k] + ld.c[k] * dif_mat.c[k] * g + ls.c[k] * spc_mat.c[k] * h);
  }
  // Alpha is register 0x5D's low byte scaled by the ambient alpha: 255 and 128 give 128.
  u32 alpha = (reg[0x5D] & 0xFF) * amb_alpha / 255;
  out.color = rgba(channel_byte(col[0]), channel_byte(col[1]), channel_byte(col[2]), alpha);
  out.has_color = 1;
}

// --- power from plain arithmetic ---

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kSqrt2 = 1.41421356237309504880;

// Writes x as 2^k times m, moves m into [sqrt2/2, sqrt2], and sums ln m = 2 atanh((m-1)/(m+1)) up
// to s^23. For x = 8, k = 3 and m = 1, so the result is 3 ln 2.
double log_pos(double x) {  // x > 0, finite
  u64 bits;
  memcpy(&bits, &x, 8);
  int k = 0;
  if (((bits >> 52) & 0x7FF) == 0) {  // subnormal: bring into the normal range first
    x *= 18014398509481984.0;        // 2^54
    memcpy(&bits, &x, 8);
    k = -54;
  }
  k += (int)((bits >> 52) & 0x7FF) - 1023;
  bits = (bits & 0x000FFFFFFFFFFFFFull) | (1023ull << 52);
  double m;
  memcpy(&m, &bits, 8);  // [1, 2)
  if (m > kSqrt2) {
    m *= 0.5;
    k++;
  }
  const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
  double term = s, sum = 0.0;
  for (int i = 1; i <= 23; i += 2) {
    sum += term / i;
    term *= s2;
  }
  return 2.0 * sum + k * kLn2;
}

// Splits y into k ln2 + r with |r| at most ln2 / 2, evaluates the Taylor series of e^r in Horner
// form to the 20th term, and scales the result by 2^k. Beyond the two bounds the double would
// overflow or underflow.
double exp_of(double y) {
  if (y > 709.0) return HUGE_VAL;
  if (y < -745.0) return 0.0;
  const double t = y / kLn2;
  const int k = (int)(t >= 0 ? t + 0.5 : t - 0.5);
  const double r = y - k * kLn2;
  double p = 1.0;
  for (int i = 20; i >= 1; i--) p = 1.0 + p * r / i;
  return std::ldexp(p, k);  // exact scaling by a power of two
}

}  // namespace

// The special cases are checked in order. A zero exponent gives 1 even for a NaN base, and a NaN
// input comes back through the sum. Finite positive bases use exp(e ln b) in double precision.
float ge_powf(float base, float exponent) {
  if (exponent == 0.0f) return 1.0f;
  if (std::isnan(base) || std::isnan(exponent)) return base + exponent;
  if (base == 1.0f) return 1.0f;
  if (base < 0.0f) return NAN;  // lighting never raises a negative base
  if (base == 0.0f) return exponent > 0.0f ? 0.0f : HUGE_VALF;
  if (std::isinf(base)) return exponent > 0.0f ? HUGE_VALF : 0.0f;
  return (float)exp_of((double)exponent * log_pos((double)base));
}

void ge_mat34_apply(const float* m, const float* v, float w, float* out) {
  for (int i = 0; i < 3; i++) out[i] = m[i] * v[0] + m[i + 3] * v[1] + m[i + 6] * v[2] + m[i + 9] * w;
}

// Components are laid out in the order weights, texture, colour, normal, position, each aligned to
// its own component size. The total is rounded to the largest alignment. For example, 8-bit uv, a
// 565 colour and a float position put uv at 0, colour at 2 and position at 4, giving a size of 16.
VertexFormat vertex_format(u32 vt) {
  VertexFormat f{};
  f.tex_fmt = vt & 3;
  f.col_fmt = (vt >> 2) & 7;
  f.nrm_fmt = (vt >> 5) & 3;
  f.pos_fmt = (vt >> 7) & 3;
  f.wt_fmt = (vt >> 9) & 3;
  f.idx_fmt = (vt >> 11) & 3;
  // The field holds the weight count minus one.
  f.wt_count = ((vt >> 14) & 7) + 1;
  f.through = (vt >> 23) & 1;
  u32 size = 0, align = 1;
  auto place = [&](u32 comp, u32 n, u32& off) {
    size = round_up(size, comp);
    off = size;
    size += comp * n;
    if (comp > align) align = comp;
  };
  if (f.wt_fmt) place(component_bytes(f.wt_fmt), f.wt_count, f.wt_off);
  if (f.tex_fmt) place(component_bytes(f.tex_fmt), 2, f.tex_off);
  if (f.col_fmt) place(f.col_fmt == 7 ? 4 : 2, 1, f.col_off);
  if (f.nrm_fmt) place(component_bytes(f.nrm_fmt), 3, f.nrm_off);
  if (f.pos_fmt) place(component_bytes(f.pos_fmt), 3, f.pos_off);
  f.size = round_up(size, align);
  return f;
}

// Fields not set below stay zero from the reset, and q starts at 1 for through-mode vertices.
void vertex_decode(RasterVertex& out, const u8* vtx, const VertexFormat& f, u32 color_off, u32 tex_off, u32 pos_off,
                   u32 weight_off) {
  out = RasterVertex{};
  out.q = 1.0f;
  const bool through = f.through != 0;
  float pos[3] = {0, 0, 0};
  if (f.pos_fmt) {
    read_vec3(vtx + pos_off, f.pos_fmt, through, pos);
    // In through mode x and y stay signed raw values while z is read as unsigned.
    if (through && f.pos_fmt == 2) pos[2] = (float)load<u16>(vtx + pos_off + 4);  // depth is unsigned
  }
  // Through mode keeps raw texel coordinates. Otherwise they are scaled here, then multiplied by
  // registers 0x48 and 0x49 and offset by 0x4A and 0x4B after projection.
  switch (f.tex_fmt) {
    case 3:
      out.u = load<float>(vtx + tex_off);
      out.v = load<float>(vtx + tex_off + 4);
      break;
    case 2:
      out.u = (float)load<u16>(vtx + tex_off) * (through ? 1.0f : kScale15);
      out.v = (float)load<u16>(vtx + tex_off + 2) * (through ? 1.0f : kScale15);
      break;
    case 1:
      out.u = (float)vtx[tex_off] * (through ? 1.0f : kScale7);
      out.v = (float)vtx[tex_off + 1] * (through ? 1.0f : kScale7);
      break;
    default: break;
  }
  if (f.col_fmt) {
    out.color = decode_color(vtx + color_off, f.col_fmt);
    out.has_color = 1;
  }
  const u32* reg = g_ge_state.reg;
  if (through) {
    out.x = pos[0];
    out.y = pos[1];
    out.z = pos[2];
  } else {
    if (f.wt_fmt) {
      float s[3];
      skin(vtx, f, weight_off, pos, 1.0f, s);
      memcpy(pos, s, sizeof pos);
    }
    float world[3], eye[3];
    ge_mat34_apply(g_ge_state.world, pos, 1.0f, world);
    ge_mat34_apply(g_ge_state.view, world, 1.0f, eye);
    const float* P = g_ge_state.proj;
    // The projection is a 4 x 4 matrix stored as columns, applied to (eye, 1).
    for (int i = 0; i < 4; i++) out.clip[i] = eye[0] * P[i] + eye[1] * P[4 + i] + eye[2] * P[8 + i] + P[12 + i];
    out.projected = 1;
    ge_viewport_project(out);
    if (f.tex_fmt) {
      out.u = out.u * ge_reg_float(reg[0x48]) + ge_reg_float(reg[0x4A]);
      out.v = out.v * ge_reg_float(reg[0x49]) + ge_reg_float(reg[0x4B]);
    }
    // Lit vertices return here, so the default colour below never overrides lighting.
    if (reg[0x17] & 1) {
      light_vertex(out, vtx, f, weight_off, world);
      return;
    }
  }
  // A vertex without colour takes the ambient material colour from 0x55 with the alpha from 0x58.
  if (!out.has_color) out.color = (reg[0x55] & 0xFFFFFF) | ((reg[0x58] & 0xFF) << 24);
}

void ge_viewport_project(RasterVertex& v) {
  const u32* r = g_ge_state.reg;
  float w = v.clip[3];
  // A w at or behind zero is divided as 1e-6, so nothing divides by zero.
  float c = w > 1e-6f ? w : 1e-6f;  // also for a NaN w
  v.q = 1.0f / c;
  float sx = ge_reg_float(r[0x42]), sy = ge_reg_float(r[0x43]), sz = ge_reg_float(r[0x44]);
  float cx = ge_reg_float(r[0x45]), cy = ge_reg_float(r[0x46]), cz = ge_reg_float(r[0x47]);
  // The screen offsets are in sixteenths of a pixel: 0x800 gives 128.
  float ox = (float)(r[0x4C] & 0xFFFF) / 16.0f;
  float oy = (float)(r[0x4D] & 0xFFFF) / 16.0f;
  v.x = v.clip[0] * sx / c + cx - ox;
  v.y = v.clip[1] * sy / c + cy - oy;
  v.z = sz * v.clip[2] / c + cz;
  // Only during a scaled pass are screen x and y multiplied. Depth stays unscaled.
  if (pass_scale > 1) {
    v.x *= (float)pass_scale;
    v.y *= (float)pass_scale;
  }
}
