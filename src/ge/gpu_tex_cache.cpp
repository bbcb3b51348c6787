/*
 * Caches GPU copies of the textures the rasterizer samples, keyed by address, format, size and
 * palette. gpu_tex_resolve is the entry point: it checks the cached entry by a generation stamp,
 * then by a content hash, and on a miss decodes the pixels, optionally dumps them, and either uses
 * a texture-pack replacement or upscale job or uploads the decoded picture. Replacement textures
 * live in their own map, shared between entries through a use count, and g_tex_id_key maps each
 * GPU id back to them so a release only frees ids that no replacement owns. Every upload is
 * charged to g_gpu_tex_bytes against a budget, and eviction frees unused replacements first and
 * then entries not touched this frame.
 */
#include "ge/gpu_tex_cache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "ge/ge_state.h"
#include "ge/gpu_front.h"
#include "ge/gpu_stats.h"
#include "gpu/gpu.h"
#include "gpu/gfx_record.h"
#include "hle/kernel.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

// Entries keyed by the full texture description; an entry whose id belongs to a replacement
// carries zero bytes, because that texture's size is charged in g_repl_tex.
std::map<GpuTexKey, GpuTexEntry> g_gpu_tex;
// Keyed by repl_map_key; an entry with uses at or below zero may be evicted.
std::unordered_map<u64, ReplTex> g_repl_tex;
std::unordered_map<u32, u64> g_tex_id_key;
// Bytes currently charged for entries and replacements; it is reset to zero only by
// gpu_tex_cache_clear.
u64 g_gpu_tex_bytes = 0;
// Zero until budget() first computes it, after which it is kept.
u64 g_gpu_tex_budget = 0;

namespace {

constexpr u64 kMB = 1ull << 20;
constexpr u64 kUnusedFrames = 300;
constexpr u64 kRetryFrames = 120;
constexpr u32 kBigMainMemory = 65536;
constexpr u64 kPreUploadCap = 4194304;

GpuTexCounters g_counters;
// Scratch picture for decode_pixels; the pointer it returns stays valid only until the next call,
// since resize may reallocate.
std::vector<u32> g_decoded;
double g_frame_waited_ms = 0;
// Frame that g_frame_waited_ms belongs to, so all waits in one frame share a single allowance.
u64 g_wait_frame = ~0ull;
int g_slow_logs = 0;
// The back-end's texture-creation sums (microseconds) at the last statistics hand-over.
double g_taken_alloc_us = 0, g_taken_upload_us = 0;

double now_ms() {
  using namespace std::chrono;
  return (double)duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1e6;
}

int adapter_memory_mb() {
#ifdef _WIN32
  // Without an adapter size the budget falls back to the 1536 MB case of gpu_tex_budget_for.
  return gpu_memory_mb();
#else
  return 0;
#endif
}

u64 budget() {
  if (g_gpu_tex_budget == 0) {
    const char* v = getenv("HM_TEX_BUDGET_MB");
    // HM_TEX_BUDGET_MB overrides the budget only for values in 1 to 2^20 - 1 MB; zero, a negative
    // value or text falls through to the adapter rule.
    const long long mb = v ? atoll(v) : 0;
    g_gpu_tex_budget = mb > 0 && mb < (1ll << 20) ? (u64)mb * kMB : gpu_tex_budget_for(adapter_memory_mb());
  }
  return g_gpu_tex_budget;
}

bool in_vram(u32 addr) {
  // Clearing the top two bits lets address forms that differ only there map to the same
  // video-memory test.
  const u32 a = addr & 0x3FFFFFFF;
  return a >= kVramStart && a < kVramEnd;
}

u64 repl_map_key(u32 key, s32 hint, bool upscaled) {
  // Hint -1 fills the high word with ones; the upscaled flag flips bit 63, so a scaled image and
  // the pack image for the same key get separate slots.
  u64 k = ((u64)(u32)hint << 32) | key;
  return upscaled ? k ^ (1ull << 63) : k;
}

void free_texture(u32 id, u64 bytes) {
  gpu_tex_free_deferred(id);
  // Subtracting at most the current total keeps the unsigned counter from wrapping.
  g_gpu_tex_bytes -= std::min(g_gpu_tex_bytes, bytes);
}

void count_upload(int w, int h) {
  g_counters.uploads++;
  g_counters.upload_mb += (double)w * h * 4 / kMB;
}

// What a back-end sum grew by since it was last taken, in ms; a sum started
// again from zero counts from there.
double growth_ms(const std::atomic<double>& sum, double* taken_us) {
  const double now = sum.load();
  // Example: taken 5000 µs and now 3000 µs means the sum was restarted, so 3 ms is reported rather
  // than a wrapped negative.
  const double grown = now >= *taken_us ? now - *taken_us : now;
  *taken_us = now;
  return grown / 1000.0;
}

void make_room(u64 bytes) {
  // Evicts down to budget minus the new size; when the new texture alone exceeds the budget, the
  // target is zero. Example: budget 384 MB, 380 MB used, 8 MB new gives a limit of 376 MB.
  if (budget() < bytes + g_gpu_tex_bytes) gpu_tex_evict(bytes > budget() ? 0 : budget() - bytes);
}

const int kWaitMs = [] {
  const char* v = getenv("HM_TEX_WAIT_MS");
  // A negative HM_TEX_WAIT_MS becomes 0, which turns off on-screen waiting.
  return v ? std::max(0, atoi(v)) : 80;
}();

// Asks the texture service, waiting within the frame's allowance while it is still loading.
int tex_wait_replacement(u32 key, u32 w, u32 h, std::shared_ptr<TexReplImg>* img, s32 hint, bool offscreen,
                         bool may_wait) {
  const u32 size_code = g_ge_state.reg[0xB8] & 0xF0F;
  int r = tex_request(key, size_code, w, h, img, (u32)hint);
  double allowance = 0;
  // Result 1 means the image is still loading: off-screen draws may wait up to 200 ms, and
  // on-screen draws get at most kWaitMs, further limited to the audio lead minus 40 ms so the
  // mixer is not starved.
  if (offscreen)
    allowance = r == 1 ? 200 : 0;
  else if (may_wait && r == 1)
    allowance = std::min((double)kWaitMs, std::max(0.0, audio_ms_until_needed() - 40));
  if (allowance <= 0) return r;
  const u64 frame = current_frame();
  if (frame != g_wait_frame) {
    g_wait_frame = frame;
    g_frame_waited_ms = 0;
  }
  const double t0 = now_ms();
  // The limit counts time already spent in this frame. Example: allowance 80 ms after 70 ms of
  // earlier waits leaves about 10 ms for this request.
  while (r == 1 && g_frame_waited_ms + (now_ms() - t0) < allowance) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r = tex_request(key, size_code, w, h, img, (u32)hint);
  }
  const double waited = now_ms() - t0;
  g_frame_waited_ms += waited;
  g_counters.wait_ms += waited;
  // At most 200 slow-wait messages are printed per process.
  if (waited > 15 && g_slow_logs < 200) {
    g_slow_logs++;
    fprintf(stderr, "[texturas] espera lenta %.0f ms pela substituta %08x (%s, limite do quadro %.0f ms)%c", waited,
            key, r == 1 ? "ainda carregando: fila de leitura" : "chegou", allowance, '\n');
  }
  return r;
}

void entry_refresh(GpuTexEntry& e, u32 w, u32 h, bool offscreen) {
  const u64 frame = current_frame();
  // After a failed upload the entry stays quiet until retry_frame, 120 frames later.
  if (frame < e.retry_frame) return;
  std::shared_ptr<TexReplImg> img;
  // Upscale entries poll their scale job; pack entries ask again without waiting, since the draw
  // already shows the original texture.
  const int r = e.kind == 1 ? tex_scale_poll(e.repl_key, &img)
                            : tex_wait_replacement(e.repl_key, w, h, &img, e.hint, offscreen, false);
  if (r == 0) {
    // Result 0 means nothing will come, so the entry keeps the game's texture for good.
    e.pending = 0;
    return;
  }
  if (r != 2) return;
  if (!img) return;
  const u32 id = gpu_tex_upload_replacement(e.repl_key, e.hint, e.kind == 1, *img);
  if (!id) {
    e.retry_frame = frame + kRetryFrames;
    return;
  }
  // Releases the original id before adopting the new one; the bytes move to zero because the
  // replacement is charged in g_repl_tex.
  gpu_tex_release(e.id, e.bytes);
  e.id = id;
  e.bytes = 0;
  e.pending = 0;
  // Wait statistics cover only pack replacements that were pending from the time the entry was
  // created.
  if (e.kind == 0 && e.wait_start) {
    const u64 waited = frame - e.wait_start;
    g_counters.waited++;
    g_counters.wait_frames_sum += waited;
    g_counters.wait_frames_max = std::max(g_counters.wait_frames_max, waited);
    g_counters.wait_over10 += waited > 10;
  }
}

const u32* decode_pixels(const RasterState& r) {
  if (r.tex) {
    tex_decode_full(*r.tex);
    // The decoded texels are used only when they cover the whole tw by th picture; otherwise each
    // texel is fetched one by one.
    if (r.tex->texels.size() >= (size_t)r.tw * r.th) return r.tex->texels.data();
  }
  g_decoded.resize((size_t)r.tw * r.th);
  for (u32 y = 0; y < r.th; y++)
    for (u32 x = 0; x < r.tw; x++) g_decoded[(size_t)y * r.tw + x] = texel_fetch(x, y);
  return g_decoded.data();
}

void write_bytes(const std::string& path, const void* bytes, size_t len) {
  FILE* f = tex_fopen(tex_wide(path), "wb");
  if (!f) return;
  // A zero length still creates an empty file.
  if (len) fwrite(bytes, 1, len, f);
  fclose(f);
}

// A main-memory texture as the game holds it, for format work: raw bytes, a
// description, the palette buffer and the decoded picture.
void raw_dump(const RasterState& r, const u32* pixels, u32 size) {
  const std::string& dir = gpu_front_settings().raw_dump_dir;
  // Only main-memory textures with data and a non-zero size are dumped; textures in video memory
  // are skipped.
  if (dir.empty() || size == 0 || !r.tdata || in_vram(r.taddr)) return;
  char name[96];
  snprintf(name, sizeof name, "/raw_%08x_%u_%ux%u_%u_%u_%08x", r.taddr, r.tpsm, r.tw, r.th, r.tbw, r.tswizzle,
           (u32)tex_hash(r.tdata, size));
  const std::string base = dir + name;
  // clut_len is clamped to the palette buffer, so a negative or oversized length never reads
  // outside it.
  const u32 clut_len = (u32)std::clamp(g_ge_state.clut_len, 0, (int)sizeof g_ge_state.clut);
  char line[160];
  const int n = snprintf(line, sizeof line, "addr=%08x psm=%u w=%u h=%u bw=%u swz=%u bytes=%zu clutmode=%06x clutbytes=%u\n",
                         r.taddr, r.tpsm, r.tw, r.th, r.tbw, r.tswizzle, (size_t)size, g_ge_state.reg[0xC5], clut_len);
  write_bytes(base + ".bin", r.tdata, size);
  // snprintf returns the length it wanted, so the clamp writes only what actually fits in the
  // buffer.
  write_bytes(base + ".txt", line, (size_t)std::clamp(n, 0, (int)sizeof line - 1));
  write_bytes(base + ".clut", g_ge_state.clut, clut_len);
  g_tex_io.png_save(tex_wide(base + ".png"), r.tw, r.th, pixels);
}

const char* usage_label(const GpuTexEntry& e) {
  // Pending is checked first, so a loading upscale or replacement is reported as loading rather
  // than by its kind.
  if (e.pending) return "SUBSTITUTA CARREGANDO (mostrando a original)";
  if (e.kind == 1) return "ampliada (Scale2x)";
  if (e.repl_key) return "com hash (pacote de texturas pode substituir)";
  return "sem hash (textura de GPU/render-to-texture ou sem pacote)";
}

// The replacement step; may set the entry's id (a replacement in place of the game's texture).
void replacement_step(GpuTexEntry& e, const RasterState& r, const u32* pixels, u32 size, bool offscreen) {
  // Nothing happens unless the pack, dumping or upscaling is on, and video-memory textures never
  // get a hash key.
  const bool wanted = tex_repl_active() || tex_dump_enabled() || effective_texture_scale() >= 2;
  if (!r.tdata || in_vram(r.taddr) || !wanted) return;
  const u32 key = (u32)tex_hash(r.tdata, size);
  e.repl_key = key;
  auto upscale_rule = [&] {
    const int scale = effective_texture_scale();
    // Upscaling is queued only for textures of at most 65536 texels, for example 256x256; the
    // entry shows the original until the job ends.
    if (scale >= 2 && (u64)r.tw * r.th <= 65536) {
      tex_queue_scale(key, r.tw, r.th, pixels, scale);
      e.kind = 1;
      e.pending = 1;
    }
  };
  if (!tex_repl_active()) {
    tex_dump_png(key, r.tw, r.th, r.tpsm, r.taddr, pixels, false);
    upscale_rule();
    return;
  }
  // The average colour tells variants of one hash apart; keys without variants use hint -1, the
  // same key that gpu_tex_upload_ready pre-uploads.
  e.hint = tex_key_has_variants(key) ? (s32)tex_average_color(pixels, (size_t)r.tw * r.th) : -1;
  std::shared_ptr<TexReplImg> img;
  const int got = tex_wait_replacement(key, r.tw, r.th, &img, e.hint, offscreen, true);
  // The dump is told whether the pack knows this key (any result other than 0).
  tex_dump_png(key, r.tw, r.th, r.tpsm, r.taddr, pixels, got != 0);
  if (got == 2 && img) {
    const u32 id = gpu_tex_upload_replacement(key, e.hint, false, *img);
    if (id) {
      e.id = id;
      g_counters.waited++;
      return;
    }
    // A failed upload keeps the entry pending, and entry_refresh tries again after kRetryFrames.
    e.retry_frame = current_frame() + kRetryFrames;
    e.pending = 1;
  } else if (got == 1) {
    e.pending = 1;
  } else {
    // Only textures the pack has no image for fall back to upscaling.
    upscale_rule();
  }
}

}  // namespace

bool operator<(const GpuTexKey& a, const GpuTexKey& b) {
  // Ordering by the raw bytes of the key gives std::map a consistent strict order; it is not
  // field-by-field numeric order.
  u8 x[sizeof a], y[sizeof b];
  memcpy(x, &a, sizeof a);
  memcpy(y, &b, sizeof b);
  return memcmp(x, y, sizeof x) < 0;
}

u64 gpu_tex_budget_for(int m) {
  // Tracing m in MB: 512 gives 2048 < 3849, so 384 MB; 2048 gives 8192 / 10, so 819 MB; 4096 gives
  // 16384 > 15356, so 1536 MB.
  if (m <= 0 || 4ll * m > 15356) return 1536 * kMB;
  if (4ll * m < 3849) return 384 * kMB;
  return (u64)(4ll * m / 10) * kMB;
}

GpuTexKey gpu_tex_key(const RasterState& r) {
  GpuTexKey k{r.taddr, r.tpsm, r.tw, r.th, r.tbw, r.tswizzle, 0};
  if (r.tpsm == 4 || r.tpsm == 5) {
    // An FNV-1a hash over 16 or 256 palette entries, so the same texels drawn with another palette
    // get another entry.
    u32 h = 2166136261u;
    const int n = r.tpsm == 4 ? 16 : 256;
    for (int i = 0; i < n; i++) h = (h ^ r.palette[i]) * 16777619u;
    k.pal_hash = h;
  } else if (r.tpsm == 6 || r.tpsm == 7) {
    const size_t len = (size_t)std::clamp(g_ge_state.clut_len, 0, (int)sizeof g_ge_state.clut);
    // Formats 6 and 7 hash the raw palette buffer and mix in register 0xC5.
    k.pal_hash = (u32)tex_hash64(g_ge_state.clut, len) ^ g_ge_state.reg[0xC5];
  }
  return k;
}

u32 gpu_tex_size(const RasterState& r) {
  u64 size;
  // Swizzled data counts whole bands of 8 rows; block formats count 4x4 blocks with at least one
  // block per row (8 bytes for format 8, 16 otherwise). Example: format 8, th 64, tbw 64 gives 16
  // * 16 * 8 = 2048 bytes, capped by troom.
  if (r.tpsm <= 7)
    size = r.tswizzle ? (u64)((r.th + 7) / 8) * r.tswz_row : (u64)r.th * r.trow_bytes;
  else
    size = (u64)((r.th + 3) / 4) * std::max(1u, r.tbw / 4) * (r.tpsm == 8 ? 8 : 16);
  return (u32)std::min<u64>(size, r.troom);
}

u32 gpu_tex_resolve(bool offscreen) {
  const RasterState& r = g_raster;
  const GpuTexKey key = gpu_tex_key(r);
  const u32 size = gpu_tex_size(r);
  const u64 frame = current_frame();
  // Main-memory textures over 64 KB get a stamp that changes every frame and every transfer
  // generation, so they are re-checked by hash each frame; all others follow g_dectex_gen.
  const u64 stamp = !in_vram(r.taddr) && size > kBigMainMemory ? frame * 1000003 + g_xfer_generation : g_dectex_gen;
  bool hashed = false;
  u64 h = 0;
  // The hash is computed at most once per call, and only when a stamp mismatch or a new entry
  // needs it.
  auto hash = [&] {
    if (!hashed) h = size && r.tdata ? tex_hash64(r.tdata, size) : 0;
    hashed = true;
    return h;
  };
  auto it = g_gpu_tex.find(key);
  if (it != g_gpu_tex.end()) {
    GpuTexEntry& e = it->second;
    bool hit = e.id != 0 && e.stamp == stamp;
    // Same bytes under a new stamp is still a hit; the stamp is adopted so the next call skips
    // hashing.
    if (!hit && e.id != 0 && e.stamp != stamp && hash() == e.data_hash) {
      e.stamp = stamp;
      hit = true;
    }
    if (hit) {
      e.last_used = frame;
      if (e.pending) entry_refresh(e, r.tw, r.th, offscreen);
      return e.id;
    }
  }
  if (it != g_gpu_tex.end()) {
    // A miss on a known key replaces its entry; gone before the upload so that
    // eviction during it never meets the old one.
    gpu_tex_release(it->second.id, it->second.bytes);
    g_gpu_tex.erase(it);
  }
  const u32* pixels = decode_pixels(r);
  raw_dump(r, pixels, size);
  GpuTexEntry e;
  e.data_hash = hash();
  e.stamp = stamp;
  replacement_step(e, r, pixels, size, offscreen);
  if (e.id == 0) {
    // A plain upload without mips; on failure nothing is stored and 0 tells the caller to fall
    // back.
    e.id = gpu_tex_cache_create((int)r.tw, (int)r.th, pixels, 0, &e.bytes, nullptr);
    if (e.id == 0) return 0;
  }
  e.last_used = frame;
  // wait_start stays 0 for entries that were never pending, which keeps them out of the wait
  // statistics.
  e.wait_start = e.pending ? frame : 0;
  g_gpu_tex.emplace(key, e);
  return e.id;
}

u32 gpu_tex_cache_create(int w, int h, const u32* pixels, int mips, u64* bytes, const u32* mip_data) {
  // With mips the estimate is base size times (mips + 3) / 3. Example: 256x256 with mips 1 gives
  // 1048576 / 3, about 349525 bytes, 4/3 of the 262144-byte base.
  const u64 b = mips ? (u64)h * (mips + 3) * w * 4 / 3 : (u64)w * h * 4;
  *bytes = b;
  make_room(b);
  u32 id = gpu_tex_create(w, h, pixels, (u8)(mips > 0), mip_data);
  if (!id) {
    // A failed create evicts down to half the current usage and retries once.
    gpu_tex_evict(g_gpu_tex_bytes / 2);
    id = gpu_tex_create(w, h, pixels, (u8)(mips > 0), mip_data);
  }
  if (id) {
    g_gpu_tex_bytes += b;
  } else if (g_counters.create_failures++ < 10) {
    fprintf(stderr, "[gpu] nao consegui criar a textura %dx%d (cache: %llu MB em %zu texturas)\n", w, h,
            (unsigned long long)(g_gpu_tex_bytes >> 20), g_gpu_tex.size());
  }
  // Attempts are counted even when creation failed.
  count_upload(w, h);
  return id;
}

u32 gpu_tex_upload_image(const TexReplImg& img, u64* bytes) {
  if (img.bc7.empty())
    return gpu_tex_cache_create((int)img.width, (int)img.height, img.pixels.data(), 1, bytes,
                                img.mips.empty() ? nullptr : img.mips.data());
  *bytes = img.bc7.size();
  make_room(*bytes);
  u32 id = gpu_tex_create_bc7((int)img.width, (int)img.height, (int)img.mip_count, img.bc7.data());
  if (!id) {
    gpu_tex_evict(g_gpu_tex_bytes / 2);
    id = gpu_tex_create_bc7((int)img.width, (int)img.height, (int)img.mip_count, img.bc7.data());
  }
  if (id) {
    g_gpu_tex_bytes += *bytes;
  } else {
    tex_bc7_refused();
    g_counters.create_failures++;
  }
  count_upload((int)img.width, (int)img.height);
  return id;
}

u32 gpu_tex_upload_replacement(u32 key, s32 hint, bool upscaled, const TexReplImg& img) {
  const u64 k = repl_map_key(key, hint, upscaled);
  auto it = g_repl_tex.find(k);
  if (it != g_repl_tex.end()) {
    // A known replacement is shared: each entry using it adds one use.
    it->second.uses++;
    it->second.last_used = current_frame();
    return it->second.id;
  }
  u64 bytes = 0;
  const u32 id = gpu_tex_upload_image(img, &bytes);
  if (!id) return 0;
  g_repl_tex[k] = ReplTex{id, bytes, current_frame(), 1};
  g_tex_id_key[id] = k;
  return id;
}

void gpu_tex_release(u32 id, u64 bytes) {
  auto it = g_tex_id_key.find(id);
  if (it != g_tex_id_key.end()) {
    ReplTex& rt = g_repl_tex[it->second];
    // Replacement ids are never freed here; the floored count makes them evictable by
    // gpu_tex_evict_replacements.
    rt.uses = std::max<int64_t>(0, rt.uses - 1);
    rt.last_used = current_frame();
    return;
  }
  free_texture(id, bytes);
}

void gpu_tex_evict_replacements(u64 limit) {
  if (g_gpu_tex_bytes <= limit) return;
  std::vector<std::pair<u64, u64>> order;  // last_used, map key
  for (const auto& [k, rt] : g_repl_tex)
    if (rt.uses <= 0) order.emplace_back(rt.last_used, k);
  std::sort(order.begin(), order.end());
  for (const auto& [used, k] : order) {
    if (g_gpu_tex_bytes <= limit) break;
    // Copied before the erase, which would invalidate a reference.
    const ReplTex rt = g_repl_tex[k];
    free_texture(rt.id, rt.bytes);
    g_tex_id_key.erase(rt.id);
    g_repl_tex.erase(k);
  }
}

void gpu_tex_evict(u64 limit) {
  gpu_tex_evict_replacements(limit);
  if (g_gpu_tex_bytes <= limit) return;
  const u64 frame = current_frame();
  std::vector<std::pair<u64, GpuTexKey>> order;
  for (const auto& [k, e] : g_gpu_tex)
    if (e.last_used < frame) order.emplace_back(e.last_used, k);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [used, k] : order) {
    if (g_gpu_tex_bytes <= limit) break;
    auto it = g_gpu_tex.find(k);
    gpu_tex_release(it->second.id, it->second.bytes);
    g_gpu_tex.erase(it);
    // Releasing an entry may drop a replacement to zero uses, so those are tried again after each
    // one.
    gpu_tex_evict_replacements(limit);
  }
}

void gpu_tex_release_unused() {
  const u64 frame = current_frame();
  for (auto it = g_gpu_tex.begin(); it != g_gpu_tex.end();) {
    // Example: last_used 100 is released at frame 401 but kept at frame 400.
    if (it->second.last_used + kUnusedFrames < frame) {
      gpu_tex_release(it->second.id, it->second.bytes);
      it = g_gpu_tex.erase(it);
    } else {
      ++it;
    }
  }
}

void gpu_tex_cache_clear() {
  for (const auto& [k, e] : g_gpu_tex)
    if (e.id && !g_tex_id_key.count(e.id)) gpu_tex_free_deferred(e.id);
  for (const auto& [k, rt] : g_repl_tex) gpu_tex_free_deferred(rt.id);
  g_gpu_tex.clear();
  g_repl_tex.clear();
  g_tex_id_key.clear();
  g_gpu_tex_bytes = 0;
}

void tex_caches_clear() {
  tex_scale_forget_all();
  gpu_tex_cache_clear();
}

void gpu_tex_upload_ready() {
  static const bool pre_upload = [] {
    const char* v = getenv("HM_TEX_SUBIDA");
    return !(v && strcmp(v, "0") == 0);
  }();
  if (pre_upload && gpu_on && tex_repl_active()) {
    u64 uploaded = 0;
    u32 key = 0;
    std::shared_ptr<TexReplImg> ready;
    // At most about 4 MB per call; the check comes before each take, so the last image may go past
    // it.
    while (uploaded < kPreUploadCap && tex_take_ready(&key, &ready)) {
      const u64 k = repl_map_key(key, -1, false);
      // An image already present, or a null one, is taken from the queue and dropped.
      if (!ready || g_repl_tex.count(k)) continue;
      const TexReplImg& img = *ready;
      // Without BC7 the estimate is 4 bytes per texel times 4/3 for mips.
      const u64 size = img.bc7.empty() ? (u64)img.width * img.height * 16 / 3 : img.bc7.size();
      // Pre-uploads stop at 90 % of the budget, so they never trigger eviction.
      if (budget() / 10 * 9 < size + g_gpu_tex_bytes) break;
      u64 bytes = 0;
      const u32 id = gpu_tex_upload_image(img, &bytes);
      if (!id) break;
      // Uses start at zero, so these textures stay evictable until an entry claims them.
      g_repl_tex[k] = ReplTex{id, bytes, current_frame(), 0};
      g_tex_id_key[id] = k;
      uploaded += bytes;
    }
  }
  // Runs whether or not pre-upload is enabled.
  gpu_request_shadow_readback();
}

TexStats gpu_tex_stats_take() {
  TexStats s;
  s.created = (int)g_counters.uploads;
  s.mb = g_counters.upload_mb;
  s.memory_ms = growth_ms(g_gpu_us_tex_alloc, &g_taken_alloc_us);
  s.copy_ms = growth_ms(g_gpu_us_tex_upload, &g_taken_upload_us);
  s.png_wait_ms = g_counters.wait_ms;
  // Counters reset at each hand-over, so each TexStats covers one interval.
  g_counters.uploads = 0;
  g_counters.upload_mb = 0;
  g_counters.wait_ms = 0;
  return s;
}

size_t gpu_tex_entry_count() { return g_gpu_tex.size(); }
u64 gpu_tex_bytes() { return g_gpu_tex_bytes; }
const GpuTexCounters& gpu_tex_counters() { return g_counters; }

void gpu_tex_stats_line(u64 frame) {
  if (!tex_repl_active()) return;
  tex_recent_save();
  int queue = 0, ready = 0, threads = 0;
  uint64_t loaded = 0, failed = 0, discarded = 0, ram_mb = 0, hits = 0, decode_ms = 0;
  tex_png_stats(&queue, &ready, &loaded, &failed, &discarded);
  tex_ram_stats(&ram_mb, &hits, &decode_ms, &threads);
  using ull = unsigned long long;
  GpuTexCounters& c = g_counters;
  fprintf(stderr,
          "[texturas] quadro %llu: GPU %llu MB em %zu texturas (%llu falhas de criacao); PNG: fila %d, prontas %d, "
          "lidas %llu, falhas %llu, descartadas %llu; cache RAM %llu MB (%llu acertos, %llu pre-carregadas); "
          "decodificacao %llu ms em %d threads; espera das substitutas: %llu, media %.1f quadros, max %llu, >10 "
          "quadros: %llu\n",
          (unsigned long long)frame, (unsigned long long)(g_gpu_tex_bytes >> 20), g_gpu_tex.size(),
          (ull)c.create_failures, queue, ready, (ull)loaded, (ull)failed, (ull)discarded, (ull)ram_mb, (ull)hits,
          (ull)tex_loaded_count(), (ull)decode_ms, threads, (unsigned long long)c.waited,
          c.waited ? (double)c.wait_frames_sum / c.waited : 0.0, (unsigned long long)c.wait_frames_max,
          (unsigned long long)c.wait_over10);
  // The wait statistics cover one statistics interval; create_failures keeps counting.
  c.waited = c.wait_frames_sum = c.wait_frames_max = c.wait_over10 = 0;
  uint64_t compressions = 0, background_ms = 0, queued = 0, disk_mb = 0, direct = 0;
  tex_bc7_stats(&compressions, &background_ms, &queued, &disk_mb, &direct);
  // The BC7 line is printed only when there was BC7 activity.
  if (compressions || queued || direct)
    fprintf(stderr,
            "[texturas] BC7: %llu lidas direto do cache, %llu comprimidas nesta sessao (%llu ms em segundo plano), "
            "%zu na fila, cache em disco %llu MB\n",
            (ull)direct, (ull)compressions, (ull)background_ms, (size_t)queued, (ull)disk_mb);
}

void tex_usage_marks(u32 mark) {
  const int n = (int)mark;
  const u64 frame = current_frame();
  int used = 0;
  // last_used + 2 >= frame counts the current frame and the two before it.
  for (const auto& [k, e] : g_gpu_tex) used += e.last_used + 2 >= frame;
  int queue = 0, ready = 0;
  uint64_t loaded = 0, failed = 0, discarded = 0;
  tex_png_stats(&queue, &ready, &loaded, &failed, &discarded);
  fprintf(stderr,
          "[marca-graf] #%d texturas usadas nos 3 ultimos quadros: %d (cache da GPU: %zu texturas, %llu MB; falhas de "
          "criacao %llu; PNGs na fila %d, lidos %llu, falhos %llu)%c",
          n, used, g_gpu_tex.size(), (unsigned long long)(g_gpu_tex_bytes >> 20),
          (unsigned long long)g_counters.create_failures, queue, (unsigned long long)loaded, (unsigned long long)failed,
          '\n');
  int listed = 0;
  for (const auto& [k, e] : g_gpu_tex) {
    if (e.last_used + 2 < frame) continue;
    // The post-increment lists at most 70 entries.
    if (listed++ == 70) break;
    fprintf(stderr, "[marca-graf] #%d   tex hash=%08x %ux%u psm=%u endereco=%08x %s%c", n, e.repl_key, k.tw, k.th,
            k.tpsm, k.taddr, usage_label(e), '\n');
  }
}
