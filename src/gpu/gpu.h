// The GPU back-end interface: one constant operations table per back-end,
// the active one in g_ops, and one wrapper per operation. Every wrapper runs
// under the process-wide recursive GPU lock, so back-end code never runs on
// two threads at once. With no active back-end (software rendering) every
// wrapper does nothing and answers false, -1, 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "runtime/guest.h"
#include "runtime/pacing_clock.h"

// windows.h names a drawing call DrawState; here the name is the draw record.
#ifdef DrawState
#undef DrawState
#endif

// The complete state of one draw; compared as a whole to merge draws, so a
// caller fills every field.
struct DrawState {
  s32 target;  // render-target slot 0..31; other values skip the draw
  s32 ztest, zwrite, zfunc;
  s32 clear;  // 0x100 colour, 0x200 alpha (stencil), 0x400 depth; 0 = normal draw
  s32 blend, src, dst, eq;
  u32 fix_a, fix_b;  // 0x00BBGGRR
  s32 atest, afunc, aref, amask;
  u32 tex;  // 0 none; bit 30: render target (slot in the low byte); else a texture id
  s32 tex_w, tex_h;
  s32 tfunc;  // 0 modulate, 1 decal, 2 blend, 3 replace, 4 add
  s32 tcc, doubling;
  u32 env;  // 0x00BBGGRR
  s32 linear, clamp_u, clamp_v;
  s32 sc_x1, sc_y1, sc_x2, sc_y2;  // inclusive, native pixels
  s32 wmask;                       // bit 0 red .. bit 3 alpha
  s32 stencil, sfunc, sref, smask, swmask, sfail, zfail, zpass;
  s32 aconst;
  s32 atlas;
  float uvr[4];  // sprite texel rectangle: left u, top v, right u, bottom v
};
static_assert(sizeof(DrawState) == 176);

inline bool operator==(const DrawState& a, const DrawState& b) {
  // Every field is a 32-bit word without padding; the floats compare as bits
  // so that two copies of one state are always equal.
  const u32* x = reinterpret_cast<const u32*>(&a);
  const u32* y = reinterpret_cast<const u32*>(&b);
  for (size_t i = 0; i < sizeof(DrawState) / 4; i++)
    if (x[i] != y[i]) return false;
  return true;
}

struct GpuVertex {
  float x, y, z;  // native pixels of the target, origin top-left; z 0..65535
  float u, v, q;  // texels; q = 1/w
  u32 color;      // 0xAABBGGRR
};
static_assert(sizeof(GpuVertex) == 28);

inline constexpr int kGpuTargetSlots = 32;
inline constexpr u32 kTexIsTarget = 1u << 30;

// Compare codes of the depth, alpha and stencil tests.
enum GpuCompare : s32 { CMP_NEVER = 0, CMP_ALWAYS, CMP_EQUAL, CMP_NOT_EQUAL, CMP_LESS, CMP_LESS_EQUAL,
                        CMP_GREATER, CMP_GREATER_EQUAL };

// A back-end: its name and its operations in this fixed slot order. Optional
// slots may be null; `end` is always null.
struct GpuOps {
  const char* name;
  bool (*init)(void* window);
  bool (*ready)();
  void (*shutdown)();
  const char* (*adapter_name)();
  int (*target_create)(int width, int height, int scale);
  void (*target_free)(u32 slot);
  void (*target_resync)(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row);
  int (*native_down)(u32 slot);
  bool (*native_fetch)(int staging, u32* dst480x272);
  bool (*target_read)(u32 slot, std::vector<u32>* pixels, int* width, int* height);
  void (*draw)(const DrawState& state, const GpuVertex* verts, int count);
  void (*flush)();
  u32 (*tex_create)(int width, int height, const u32* pixels, u8 mipmaps);
  void (*tex_free)(u32 id);
  void (*present)(u32 slot);
  void (*present_pixels)(const u32* pixels, int width, int height);
  void (*present_again)();
  void (*overlay)(const u32* pixels1920x1088);
  // optional from here on
  bool (*has_stencil)();
  bool (*ring_store)(u32 slot, int index, int length);
  bool (*ring_read)(int index, std::vector<u32>* pixels, int* width, int* height);
  void (*submit)();
  double (*wait_idle)();
  void (*submit_early)();
  void (*set_hold)(u8 on);
  u32 (*tex_create_ext)(int width, int height, const u32* level0, const u32* further_levels);
  bool (*tex_update)(u32 id, int x, int y, int width, int height, const u32* src, int src_row);
  u32 (*tex_create_bc7)(int width, int height, int levels, const u8* blocks);
  double (*wait_timeout)(double limit_ms);
  bool (*fullscreen)(u8 on);
  void* end;
};

// Renderer kinds as the settings store them.
enum GpuKind : int { GPU_SOFTWARE = 0, GPU_D3D11 = 1, GPU_VULKAN = 2 };

// The tables of this build, by kind; null where a back-end is not built in.
extern const GpuOps* g_gpu_tables[3];
extern const GpuOps* g_ops;

// Shared state; written under the lock, read anywhere.
extern std::atomic<u8> g_gpu_lost;
extern std::atomic<u8> g_gpu_excl_failed;
extern std::atomic<u8> g_gpu_dual;
// The alpha test runs in the draw shader (false when the shader compiler refused
// its discard: draws whose alpha test can fail are then not the GPU's to make).
extern std::atomic<u8> g_gpu_atest;
// Why the next submission happens: 'R' at the end of a display-list run; a
// back-end that records the letter sets it back to 'O'.
extern std::atomic<char> g_submit_reason;
extern std::atomic<s32> g_gpu_mark;
extern std::atomic<u64> g_gpu_presents;
extern std::atomic<double> g_gpu_wait_ms;
extern std::atomic<double> g_gpu_lock_wait_us;
extern std::atomic<double> g_gpu_ms_pipelines;
extern std::atomic<double> g_gpu_us_flush, g_gpu_us_readback, g_gpu_us_present;
// Microseconds inside the back-end's calls (its lock's waits included), all
// threads, running total: what a frame spends in the back-end.
extern std::atomic<double> g_gpu_us_calls;
// Microseconds spent creating textures (image, memory, set) and uploading them.
extern std::atomic<double> g_gpu_us_tex_alloc, g_gpu_us_tex_upload;
// Milliseconds the Vulkan back-end waited for its queue mutex, running total.
extern std::atomic<double> g_vk_queue_wait_ms;
// Adds to one of the totals above (no lock needed).
void gpu_add_total(std::atomic<double>& total, double v);

void gpu_lock();
void gpu_unlock();
int gpu_lock_release_all();
void gpu_lock_restore(int depth);

// Kind 1 or 2 with its table built in: makes it active. Anything else: false, g_ops unchanged.
bool gpu_select(int kind);
// Shuts the active back-end down and goes back to software rendering (g_ops null).
void gpu_deselect();
// The active table's name, "nenhum" without one.
const char* gpu_name();
// The name of a kind whether or not its table is built in ("Software" for 0).
const char* gpu_kind_name(int kind);

bool gpu_init(void* window);
bool gpu_ready();
void gpu_shutdown();
int gpu_target_create(int width, int height, int scale);
void gpu_target_free(u32 slot);
void gpu_target_resync(u32 slot, const u32* color, int color_row, const u16* depth, int depth_row);
int gpu_native_down(u32 slot);
bool gpu_native_fetch(int staging, u32* dst);
bool gpu_target_read(u32 slot, std::vector<u32>* pixels, int* width, int* height);
void gpu_draw(const DrawState& state, const GpuVertex* verts, int count);
void gpu_flush();
void gpu_submit();
void gpu_submit_early();
void gpu_set_hold(u8 on);
double gpu_wait_idle();
double gpu_wait_timeout(double limit_ms);
u32 gpu_tex_create(int width, int height, const u32* pixels, u8 mipmaps, const u32* mip_pixels = nullptr);
u32 gpu_tex_create_bc7(int width, int height, int levels, const u8* blocks);
bool gpu_tex_update(u32 id, int x, int y, int width, int height, const u32* src, int src_row);
void gpu_tex_free(u32 id);
// The texture caches free only this way: the interpolator may still need the id.
void gpu_tex_free_deferred(u32 id);
void gpu_present_mark(s32 mark);
void gpu_present(u32 slot);
void gpu_present_timed(u32 slot, s32 mark);
void gpu_present_pixels(const u32* pixels, int width, int height);
void gpu_present_again();
void gpu_overlay(const u32* pixels);
bool gpu_has_stencil();
bool gpu_ring_store(u32 slot, int index, int length);
bool gpu_ring_read(int index, std::vector<u32>* pixels, int* width, int* height);
bool gpu_fullscreen(u8 on);
