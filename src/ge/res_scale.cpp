// Internal resolution without a GPU renderer: shown 32-bit frames are drawn a
// second time into scaled software frames, within a per-frame time budget, and
// presented when they agree with the native frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "runtime/pacing_clock.h"

namespace {

constexpr int kNativeWidth = 480, kNativeHeight = 272;
constexpr int kMaxScaledPass = 4;
constexpr u32 kVramEnd = 0x04200000;
constexpr int kSampleDiffLimit = 96;
constexpr int kSamples = 32640;
constexpr int kMaxDifferingTimes100 = 195840;  // 6 % of the samples

double read_budget_limit() {
  const char* env = getenv("HM_RES_BUDGET_MS");
  double ms = env ? strtod(env, nullptr) : 15.0;
  return ms * 1000.0;
}

bool res_debug() {
  static const bool on = getenv("HM_RES_DEBUG") != nullptr;
  return on;
}

u32 g_scaled_next = 0;
// Refusals are logged once in a frame, and only the first few of a run.
constexpr int kMaxRefusalLogs = 8;
int g_refusal_logs = 0;
bool g_refusal_logged_this_frame = false;

u32 norm_fb(u32 a) { return 0x04000000 | (a & 0x1FFFF0); }

// A native 32-bit pixel or 16-bit depth value; nothing beyond video memory is read.
u32 vram_u32(u32 addr) { return addr <= kVramEnd - 4 ? guest_read32(addr) : 0; }
u16 vram_u16(u32 addr) {
  if (addr > kVramEnd - 2) return 0;
  u16 v;
  memcpy(&v, guest_ptr(addr), 2);
  return v;
}

void free_record(ScaledFrame& rec) {
  rec = ScaledFrame{};
}

u32 block_average(const ScaledFrame& rec, int x, int y, int s) {
  u32 sum[3] = {0, 0, 0};
  size_t row = (size_t)s * rec.stride;
  for (int dy = 0; dy < s; dy++)
    for (int dx = 0; dx < s; dx++) {
      u32 c = rec.color[(size_t)(y + dy) * row + x + dx];
      for (int i = 0; i < 3; i++) sum[i] += (c >> (8 * i)) & 0xFF;
    }
  u32 n = (u32)(s * s);
  return (sum[0] / n) | ((sum[1] / n) << 8) | ((sum[2] / n) << 16);
}

template <typename T>
T vram_value(u32 addr);
template <>
u32 vram_value<u32>(u32 addr) {
  return vram_u32(addr);
}
template <>
u16 vram_value<u16>(u32 addr) {
  return vram_u16(addr);
}

// One plane of a scaled frame (colour or depth) made from its native plane:
// each native value fills an s x s block, the row beyond the picture is zero.
template <typename T>
struct PlaneWidening {
  T* out;
  u32 native, stride;  // the native plane: address and row in values
  u32 s;
  size_t row, cols;    // a scaled row in values, and the part taken from the native plane
};

template <typename T>
void widen_rows(void* user, int y0, int y1) {
  const PlaneWidening<T>& p = *static_cast<const PlaneWidening<T>*>(user);
  for (int y = y0; y < y1; y++) {
    T* out = p.out + (size_t)y * p.row;
    if (y > y0 && (u32)y % p.s != 0) {
      memcpy(out, out - p.row, p.row * sizeof(T));  // the same native row
      continue;
    }
    const u32 native_row = p.native + (u32)sizeof(T) * ((u32)y / p.s * p.stride);
    for (size_t x = 0; x < p.cols; x += p.s) {
      const T v = vram_value<T>(native_row + (u32)sizeof(T) * (u32)(x / p.s));
      std::fill(out + x, out + std::min(x + p.s, p.cols), v);
    }
    std::fill(out + p.cols, out + p.row, T(0));
  }
}

// In bands on the raster threads: at 4x a plane has two million values.
template <typename T>
void widen_plane(T* out, u32 native, u32 stride, u32 s) {
  const size_t row = (size_t)s * stride;
  if (row == 0) return;
  PlaneWidening<T> p{out, native, stride, s, row, std::min(row, (size_t)s * kNativeWidth)};
  raster_parallel_rows(0, (int)s * kNativeHeight, widen_rows<T>, &p);
}

// Both planes of a scaled frame, in bytes.
size_t scaled_frame_bytes(size_t s, u32 stride, u32 zstride) {
  const size_t rows = s * kNativeHeight;
  return s * rows * ((size_t)stride * sizeof(u32) + (size_t)zstride * sizeof(u16));
}

// The batch stays native for this frame: the frame loop shows the native frame
// when the shown buffer has no scaled record.
void refuse_scaled_frame(const char* why, u32 stride, u32 zstride, int s) {
  if (g_refusal_logged_this_frame || g_refusal_logs >= kMaxRefusalLogs) return;
  g_refusal_logged_this_frame = true;
  g_refusal_logs++;
  fprintf(stderr, "[res] %s (linhas de %u e %u pixels, %dx): quadro nativo\n", why, stride, zstride, s);
}

}  // namespace

ScaledFrame g_scaled_frames[kScaledFrames];
int res_scale = 1;
double res_limit_us = read_budget_limit();
double res_budget_us = res_limit_us;
double res_spent_us = 0;
double res_frame_ema = 8.0;
// At the largest scale, two planes of twice video memory each: any frame buffer
// the handheld can draw into fits, with room to spare.
size_t res_scaled_limit_bytes = (size_t)kMaxScaledPass * kMaxScaledPass * 2 * (2u << 20) * 2;

void scaled_frames_free() {
  for (ScaledFrame& rec : g_scaled_frames) free_record(rec);
}

void res_set_scale(int n) {
  int factor = n <= 0 ? 1 : n >= 9 ? 8 : n;
  if (factor == res_scale) return;
  res_scale = factor;
  scaled_frames_free();
  gpu_targets_clear();
  if (factor != 1) fprintf(stderr, "[res] resolucao interna %dx\n", factor);
}

void res_budget_update(double t) {
  if (gpu_on || res_limit_us <= 0 || res_scale < 2 || t > 60.0) return;
  res_frame_ema = res_frame_ema + (t - res_frame_ema) * 0.1;
  double step = (15.5 - res_frame_ema) * 0.25 * 1000.0;
  step = step < -1000.0 ? -1000.0 : step > 300.0 ? 300.0 : step;
  double b = res_budget_us + step;
  b = b < res_limit_us ? b : res_limit_us;
  res_budget_us = b > 2000.0 ? b : 2000.0;
}

bool scaled_frame_alloc(ScaledFrame& rec) {
  const size_t s = (size_t)rec.scale, rows = s * kNativeHeight;
  try {
    rec.color.resize(s * rec.stride * rows);
    rec.depth.resize(s * rec.zstride * rows);
  } catch (const std::bad_alloc&) {
    free_record(rec);
    return false;
  }
  widen_plane(rec.color.data(), rec.fb, rec.stride, (u32)s);
  widen_plane(rec.depth.data(), rec.zaddr, rec.zstride, (u32)s);
  return true;
}

const u32* res_scaled_frame(u32 fb, u32 format, int* w, int* h, int* row) {
  res_spent_us = 0;
  g_refusal_logged_this_frame = false;
  if (res_scale <= 1 || format != 3) return nullptr;
  int s = res_scale < kMaxScaledPass ? res_scale : kMaxScaledPass;
  fb = norm_fb(fb);
  ScaledFrame* rec = nullptr;
  for (ScaledFrame& r : g_scaled_frames)
    if (r.scale == s && r.fb == fb && !r.color.empty()) rec = &r;
  if (!rec) return nullptr;
  if (rec->over_budget) {
    rec->over_budget = 0;
    scaled_frame_alloc(*rec);
    if (res_debug()) fprintf(stderr, "[res] orcamento estourado: quadro nativo\n");
    return nullptr;
  }
  int differing = 0;
  if ((size_t)s * rec->stride >= (size_t)s * kNativeWidth) {
    for (int i = 0; i < kNativeHeight; i += 2)
      for (int j = 0; j < kNativeWidth; j += 2) {
        u32 avg = block_average(*rec, j * s, i * s, s);
        u32 nat = vram_u32(fb + 4 * ((u32)i * rec->stride + (u32)j));
        int d = 0;
        for (int k = 0; k < 3; k++) d += abs((int)((avg >> (8 * k)) & 0xFF) - (int)((nat >> (8 * k)) & 0xFF));
        if (d > kSampleDiffLimit) differing++;
      }
  } else {
    // A frame buffer whose stride is below 480 never shows its scaled frame: its
    // rows are narrower than the picture, so the samples would compare pixels of
    // the next row, and the screen itself shows that buffer wrapped. Counting every
    // sample as differing shows the native frame and refills the record.
    differing = kSamples;
  }
  if (differing * 100 <= kMaxDifferingTimes100) {
    *w = s * kNativeWidth;
    *h = s * kNativeHeight;
    *row = s * (int)rec->stride;
    return rec->color.data();
  }
  if (res_debug()) fprintf(stderr, "[res] sombra fora de sincronia (%d de %d): quadro nativo\n", differing, kSamples);
  scaled_frame_alloc(*rec);
  return nullptr;
}

void res_scaled_pass(const RasterBatch& batch) {
  const u32* reg = g_ge_state.reg;
  int s = res_scale < kMaxScaledPass ? res_scale : kMaxScaledPass;
  u32 fb = norm_fb(reg[0x9C]), zaddr = norm_fb(reg[0x9E]);
  u32 stride = reg[0x9D] & 0xFFFF, zstride = reg[0x9F] & 0xFFFF;
  ScaledFrame* rec = nullptr;
  for (ScaledFrame& r : g_scaled_frames)
    if (r.scale == s && r.fb == fb && r.stride == stride && r.zstride == zstride) {
      rec = &r;
      break;
    }
  if (rec) {
    rec->zaddr = zaddr;
  } else {
    if (scaled_frame_bytes((size_t)s, stride, zstride) > res_scaled_limit_bytes) {
      refuse_scaled_frame("quadro escalado grande demais", stride, zstride, s);
      return;
    }
    rec = &g_scaled_frames[g_scaled_next++ % kScaledFrames];
    free_record(*rec);
    rec->fb = fb;
    rec->stride = stride;
    rec->zaddr = zaddr;
    rec->zstride = zstride;
    rec->scale = s;
    if (!scaled_frame_alloc(*rec)) {
      refuse_scaled_frame("sem memoria para o quadro escalado", stride, zstride, s);
      return;
    }
  }
  if (res_limit_us > 0 && res_budget_us > 0 && res_spent_us > res_budget_us) {
    rec->over_budget = 1;
    return;
  }
  double t0 = qpc_now_us();
  std::vector<RasterVertex> verts(batch.verts, batch.verts + batch.count);
  for (RasterVertex& v : verts) {
    v.x *= (float)s;
    v.y *= (float)s;
  }
  RasterBatch scaled = batch;
  scaled.verts = verts.data();
  RasterState& r = g_raster;
  u8* const fb_ptr = r.fb;
  u8* const z_ptr = r.zbuf;
  const u32 fb_stride = r.fb_stride, fb_room = r.fb_room, z_stride = r.z_stride, z_room = r.z_room;
  r.fb = reinterpret_cast<u8*>(rec->color.data());
  r.fb_stride = stride * (u32)s;
  r.fb_room = (u32)(rec->color.size() * 4);
  r.zbuf = reinterpret_cast<u8*>(rec->depth.data());
  r.z_stride = zstride * (u32)s;
  r.z_room = (u32)(rec->depth.size() * 2);
  pass_scale = s;
  raster_batch(scaled);
  pass_scale = 1;
  r.fb = fb_ptr;
  r.fb_stride = fb_stride;
  r.fb_room = fb_room;
  r.zbuf = z_ptr;
  r.z_stride = z_stride;
  r.z_room = z_room;
  res_spent_us += qpc_now_us() - t0;
}
