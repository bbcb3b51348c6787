// Software rasterizer throughput on synthetic scenes, in pixels per second, each
// beside two references measured in the same run on a frame-buffer-sized buffer:
// plain 32-bit stores the compiler must keep, and the C runtime's memset (which
// under Wine is Wine's own and far slower than natively). One thread count per
// process: run it through bench/run_bench.sh. HM_BENCH_DRAWS=n draws every scene
// exactly n times instead of for a fixed time, for instruction counts under
// valgrind --tool=callgrind (inclusive cost of each span routine over its pixels).
// Then the clear-mode sprite that starts a frame, at 1x and into the 4x scaled
// frame, beside the generic per-pixel path drawing the same; and the band pool's
// cost between frames, beside the same frames without a job.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "ge/ge_state.h"
#include "raster/raster_internal.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "support/guest_memory_fixture.h"

namespace {

constexpr u32 kFb = 0x04000000, kZbuf = 0x04110000, kTex = 0x08100000;
constexpr double kSecondsPerScene = 0.5;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void reg(u32 cmd, u32 data) { g_ge_state.reg[cmd] = data & 0xFFFFFF; }

RasterVertex vtx(float x, float y, float z, u32 color, float u = 0, float v = 0) {
  RasterVertex r{};
  r.x = x;
  r.y = y;
  r.z = z;
  r.u = u;
  r.v = v;
  r.color = color;
  r.has_color = 1;
  r.q = 1;
  return r;
}

struct Lcg {
  u32 s;
  u32 next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

void reset_state() {
  g_ge_state = GeState{};
  raster_texcache_invalidate();
  memset(guest_ptr(kFb), 0, 512 * 272 * 4);
  memset(guest_ptr(kZbuf), 0, 512 * 272 * 2);
  reg(0x9C, kFb & 0xFFFFFF);
  reg(0x9D, 512);
  reg(0x9E, kZbuf & 0xFFFFFF);
  reg(0x9F, 512);
  reg(0xD2, 3);
  reg(0xD4, 0);
  reg(0xD5, 479 | (271 << 10));
  for (u32 i = 0; i < 256 * 256; i++) guest_write32(kTex + 4 * i, 0xFF000000u | (i * 2654435761u >> 8));
}

void texture(bool linear) {
  reg(0xA0, kTex & 0xFFFFFF);
  reg(0xA8, ((kTex >> 8) & 0x0F0000) | 256);
  reg(0xB8, 8 | (8 << 8));
  reg(0xC3, 3);
  reg(0xC6, linear ? 0x101 : 0);
  reg(0xC9, 0x100);
}

struct Scene {
  const char* name;
  bool textured;
  s32 type;
  std::vector<RasterVertex> verts;
  double pixels;  // covered pixels per draw
  void (*state)();
};

std::vector<Scene> make_scenes() {
  std::vector<Scene> scenes;
  scenes.push_back({"sprites, untextured, full screen", false, PRIM_SPRITES,
                    {vtx(0, 0, 0, 0xFF336699), vtx(480, 272, 0, 0xFF336699)}, 480.0 * 272, [] {}});
  scenes.push_back({"sprites, textured, full screen", true, PRIM_SPRITES,
                    {vtx(0, 0, 0, 0xFFFFFFFF, 0, 0), vtx(480, 272, 0, 0xFFFFFFFF, 256, 256)}, 480.0 * 272,
                    [] { texture(false); }});
  scenes.push_back({"sprites, textured, one texel a pixel", true, PRIM_SPRITES,
                    {vtx(112, 8, 0, 0xFFFFFFFF, 0, 0), vtx(368, 264, 0, 0xFFFFFFFF, 256, 256)}, 256.0 * 256,
                    [] { texture(true); }});
  {
    std::vector<RasterVertex> v;
    double px = 0;
    Lcg r{5};
    for (int i = 0; i < 40; i++) {
      float x = (float)(r.next() % 300), y = (float)(r.next() % 150), s = 60 + (float)(r.next() % 60);
      v.push_back(vtx(x, y, 0, 0xFFFFFFFF, 0, 0));
      v.push_back(vtx(x + s, y, 0, 0xFFFFFFFF, 256, 0));
      v.push_back(vtx(x, y + s, 0, 0xFFFFFFFF, 0, 256));
      px += s * s / 2;
    }
    scenes.push_back({"triangles, textured, bilinear", true, PRIM_TRIANGLES, v, px, [] { texture(true); }});
  }
  {
    std::vector<RasterVertex> v;
    double px = 0;
    Lcg r{9};
    for (int i = 0; i < 400; i++) {
      float x = (float)(r.next() % 450), y = (float)(r.next() % 240), s = 8 + (float)(r.next() % 24);
      u32 c = 0x80000000u | (r.next() & 0xFFFFFF);
      v.push_back(vtx(x, y, 0, c, 0, 0));
      v.push_back(vtx(x + s, y + s, 0, c, 64, 64));
      px += s * s;
    }
    scenes.push_back({"particles, alpha-blended", true, PRIM_SPRITES, v, px, [] {
                        texture(true);
                        reg(0x21, 1);
                        reg(0xDF, 0x032);
                      }});
  }
  {
    std::vector<RasterVertex> v;
    double px = 0;
    Lcg r{13};
    for (int i = 0; i < 60; i++) {
      float x = (float)(r.next() % 380), y = (float)(r.next() % 180), s = 40 + (float)(r.next() % 60);
      float z = (float)(r.next() % 60000);
      v.push_back(vtx(x, y, z, 0xFF0000FF));
      v.push_back(vtx(x + s, y + 10, z + 500, 0xFF00FF00));
      v.push_back(vtx(x + 5, y + s, z + 900, 0xFFFF0000));
      px += (s * s - 10 * 5) / 2;
    }
    scenes.push_back({"meshes, depth-tested", false, PRIM_TRIANGLES, v, px, [] {
                        reg(0x23, 1);
                        reg(0xDE, 7);
                      }});
  }
  return scenes;
}

// The frame buffer the scenes draw into: 512 pixels a row, 272 rows. The store
// reference writes a buffer far larger than the caches (memory bandwidth); memset
// fills a frame-buffer-sized one, as a frame is filled.
constexpr size_t kFbWords = 512 * 272;
constexpr size_t kStoreWords = 16u << 20;

// Keeps every store made before it: the compiler must assume the buffer is read here.
inline void keep_stores(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// Gigabytes per second that fill(buffer, words, round) writes, over kSecondsPerScene.
template <typename Fill>
double fill_gbps(size_t words, Fill fill) {
  std::vector<u32> buf(words);
  fill(buf.data(), words, 1u);  // fault the pages in first
  long long rounds = 0;
  auto t0 = Clock::now();
  while (seconds_since(t0) < kSecondsPerScene) {
    fill(buf.data(), words, (u32)rounds);
    keep_stores(buf.data());
    rounds++;
  }
  return (double)(words * 4) * (double)rounds / seconds_since(t0) / 1e9;
}

double store_gbps() {
  return fill_gbps(kStoreWords, [](u32* p, size_t n, u32 v) {
    for (size_t i = 0; i < n; i++) p[i] = v;
  });
}

double memset_gbps() {
  return fill_gbps(kFbWords, [](u32* p, size_t n, u32 v) { memset(p, (int)(v & 0xFF), n * 4); });
}

// FNV-1a 64 of the frame buffer after one draw of a scene on a cleared one: the same
// in every build and thread count, so a faster build can show it draws the same.
u64 frame_hash() {
  u64 h = 1469598103934665603ull;
  for (u32 i = 0; i < 512 * 272; i++) h = (h ^ guest_read32(kFb + 4 * i)) * 1099511628211ull;
  return h;
}

// Draws per scene from HM_BENCH_DRAWS, or 0 for a fixed time per scene.
long long fixed_draws() {
  const char* e = getenv("HM_BENCH_DRAWS");
  long long n = e ? atoll(e) : 0;
  return n > 0 && n < 1000000 ? n : 0;
}

constexpr double kVblankMs = 16.68;

// Milliseconds per draw of the clear sprite over the whole screen (colour, stencil
// and depth), at 1x or through the 4x scaled pass.
double clear_sprite_ms(int scale, bool generic) {
  reset_state();
  reg(0xD3, 1 | 0x700);
  std::vector<RasterVertex> v = {vtx(0, 0, 0, 0xFF202020), vtx(480, 272, 0, 0xFF202020)};
  RasterBatch b{PRIM_SPRITES, 2, v.data(), 0, 1};
  res_set_scale(scale);
  res_budget_us = 1e18;  // every scaled pass drawn
  g_raster_force_generic = generic;
  auto draw = [&] {
    raster_setup_state(false);
    raster_batch(b);
    if (scale > 1) {
      res_spent_us = 0;
      res_scaled_pass(b);
    }
  };
  draw();  // warm-up: allocates the scaled frame
  long long draws = 0;
  auto t0 = Clock::now();
  while (seconds_since(t0) < kSecondsPerScene) {
    draw();
    draws++;
  }
  const double ms = seconds_since(t0) * 1000 / (double)draws;
  g_raster_force_generic = false;
  res_set_scale(1);
  return ms;
}

void report_clear_sprites(int threads) {
  for (int scale : {1, 4}) {
    const double fast = clear_sprite_ms(scale, false), generic = clear_sprite_ms(scale, true);
    printf("threads %d: clear sprite %dx%s: %7.3f ms (%.3f of a vblank), generic path %7.3f ms: %.1fx faster\n",
           threads, scale, scale > 1 ? " and its 1x draw" : "", fast, fast / kVblankMs, generic, generic / fast);
  }
}

// CPU time of the whole process, every thread.
double process_cpu_seconds() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) { return (double)(((u64)f.dwHighDateTime << 32) | f.dwLowDateTime); };
  return (ticks(kernel) + ticks(user)) / 1e7;
#else
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
#endif
}

void no_rows(void*, int, int) {}

struct FrameCost {
  double cpu_ms;     // the whole process's CPU time a frame
  double caller_ms;  // the caller's wall time in the job a frame
};

// What frames of 16.68 ms cost in which the caller hands the pool one job of many
// (empty) bands, its workers all parked, then sleeps to the next frame. The CPU
// time comes in ticks of 10 ms or more: many frames make it precise.
FrameCost frame_cost(bool with_job) {
  constexpr int kFrames = 120;
  const double cpu0 = process_cpu_seconds();
  double caller = 0;
  for (int i = 0; i < kFrames; i++) {
    auto t0 = Clock::now();
    if (with_job) raster_parallel_rows(0, 272, no_rows, nullptr);
    caller += seconds_since(t0);
    std::this_thread::sleep_for(std::chrono::microseconds((long long)(kVblankMs * 1000)));
  }
  return {(process_cpu_seconds() - cpu0) * 1000 / kFrames, caller * 1000 / kFrames};
}

void report_pool_idle(int threads) {
  const FrameCost idle = frame_cost(false), pool = frame_cost(true);
  printf("threads %d: band pool between frames: %.3f ms of CPU a frame (%.3f of a vblank), without a job %.3f ms; "
         "the job on the caller %.3f ms\n",
         threads, pool.cpu_ms, pool.cpu_ms / kVblankMs, idle.cpu_ms, pool.caller_ms);
}

}  // namespace

int main() {
  test_guest_memory_clear();
  const long long draw_count = fixed_draws();
  int threads = raster_thread_count();
  const double stores = store_gbps(), memsets = memset_gbps();
  // Reference pixel rates: one 32-bit word per pixel.
  const double store_mpx = stores * 1e9 / 4 / 1e6, memset_mpx = memsets * 1e9 / 4 / 1e6;
  printf("threads %d: stores %.2f GB/s (%.0f Mpixel/s, 64 MiB), memset %.2f GB/s (%.0f Mpixel/s, one frame buffer)\n",
         threads, stores, store_mpx, memsets, memset_mpx);
  for (Scene& sc : make_scenes()) {
    reset_state();
    sc.state();
    RasterBatch b{sc.type, (s32)sc.verts.size(), sc.verts.data(), 0, 1};
    raster_setup_state(sc.textured);
    raster_batch(b);  // warm-up: decodes the texture
    const u64 picture = frame_hash();
    long long draws = 0;
    auto t0 = Clock::now();
    while (draw_count ? draws < draw_count : seconds_since(t0) < kSecondsPerScene) {
      raster_setup_state(sc.textured);
      raster_batch(b);
      draws++;
    }
    double s = seconds_since(t0);
    double mpx = sc.pixels * (double)draws / s / 1e6;
    printf("threads %d: %-34s %8.1f Mpixel/s  %6.2f %% of stores  %6.2f %% of memset  picture %016llx\n", threads,
           sc.name, mpx, 100 * mpx / store_mpx, 100 * mpx / memset_mpx, (unsigned long long)picture);
  }
  report_clear_sprites(threads);
  report_pool_idle(threads);
  raster_stats_print();
  return 0;
}
