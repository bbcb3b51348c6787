// Test support for the texture-pack service: a clock the test moves, an image
// loader over an in-memory table of files, and a reset of the service's state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "textures/bc7_cache.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

// State shared by the fakes below; each fake that reads or writes these fields takes m first.
struct FakeTexFiles {
  std::mutex m;
  std::map<std::wstring, TexReplImg> pngs;  // by path
  // Bumped before the lookup, so a path that is not in pngs still counts as a load.
  std::map<std::wstring, int> loads;        // PNG loads by path
  // The fake clock in milliseconds; reset_tex_service puts it back to 1000000.
  uint64_t now = 1000000;
};
inline FakeTexFiles g_fake_tex;

inline uint64_t fake_now_ms() {
  std::lock_guard<std::mutex> l(g_fake_tex.m);
  return g_fake_tex.now;
}
// Never blocks: the clock jumps forward by ms, so a caller that waits sees the time pass at once.
inline void fake_sleep_ms(uint32_t ms) {
  std::lock_guard<std::mutex> l(g_fake_tex.m);
  g_fake_tex.now += ms;
}
// The cast keeps only the low 32 bits, so advancing by 4294967301 moves the clock by 5.
inline void fake_advance(uint64_t ms) { fake_sleep_ms(uint32_t(ms)); }

// Copies the stored size and pixels out; on a missing path it returns false and leaves the outputs
// untouched.
inline bool fake_png_load(const std::wstring& path, uint32_t* w, uint32_t* h, std::vector<uint32_t>* px) {
  std::lock_guard<std::mutex> l(g_fake_tex.m);
  g_fake_tex.loads[path]++;
  auto it = g_fake_tex.pngs.find(path);
  if (it == g_fake_tex.pngs.end()) return false;
  *w = it->second.width;
  *h = it->second.height;
  *px = it->second.pixels;
  return true;
}
// These return false or do nothing, so the service gets no cached or BC7 images and saves nothing,
// and images come only through fake_png_load.
inline bool fake_no_cache_name(const std::wstring&, std::wstring*) { return false; }
inline bool fake_no_bc7(const std::wstring&, TexReplImg*) { return false; }
inline void fake_no_write(const std::wstring&, const TexReplImg&) {}
inline bool fake_no_save(const std::wstring&, uint32_t, uint32_t, const uint32_t*) { return false; }
inline bool fake_disk_ok() { return false; }

inline TexReplImg solid_image(uint32_t w, uint32_t h, uint32_t colour) {
  TexReplImg img;
  img.width = w;
  img.height = h;
  // Casting to size_t before multiplying keeps the count from wrapping in 32 bits for large sizes
  // such as 70000 by 70000.
  img.pixels.assign(size_t(w) * h, colour);
  return img;
}

// Empties every table of the service and installs the fakes.
inline void reset_tex_service() {
  tex_settings_init();  // read once: what the test sets below stays
  {
    std::lock_guard<std::mutex> l(g_fake_tex.m);
    g_fake_tex.pngs.clear();
    g_fake_tex.loads.clear();
    g_fake_tex.now = 1000000;
  }
  // Installed after the fake state is reset, so the service first reads the clock at 1000000.
  g_tex_clock = {fake_now_ms, fake_sleep_ms};
  g_tex_io = {fake_no_cache_name, fake_no_bc7, fake_no_write, fake_png_load, fake_no_save, fake_disk_ok};
  std::lock_guard<std::mutex> l(g_tex.lock);
  g_tex.jobs.clear();
  g_tex.background.clear();
  g_tex.ready.clear();
  g_tex.ram.clear();
  g_tex.ram_used = 0;
  g_tex.repl.clear();
  g_tex.scale.clear();
  // Bumped rather than zeroed, so after a reset it differs from any value recorded before it.
  g_tex.generation++;
  g_tex.stalled_since = 0;
  g_tex.background_running = 0;
  g_tex.background_limit = 1;
  g_tex.background_start = 0;
  g_tex.loaded = 0;
  g_tex.failed = 0;
  g_tex.discarded = 0;
  g_tex.ram_hits = 0;
  g_tex.prefetched = 0;
  g_tex_recent.entries.clear();
  g_tex_recent.changed = false;
  g_tex_ram_budget = uint64_t(256) << 20;
  g_tex_disk.bc7_on.store(false);
  tex_index_clear();
  g_tex_repl_active.store(false);
  // Taken while g_tex.lock is still held, so the two locks are always taken here in the order
  // g_tex.lock, then g_tex_colour_lock.
  std::lock_guard<std::mutex> c(g_tex_colour_lock);
  g_tex_colour_cache.clear();
}
