/*
 * Keeps GPU render targets that mirror guest framebuffers in video memory: display targets for
 * framebuffers that have been shown, reused in turn, and offscreen targets keyed by address,
 * stride, depth stride and scale, evicted least recently used. gpu_choose_target and
 * gpu_target_prepare run before each GPU batch, and gpu_frame_target runs at present. At present,
 * sampled guest pixels are compared with a read-back of the GPU image requested earlier, and the
 * target is remade from guest memory when the two drift. When native rendering is skipped, shown
 * targets' pages are protected and vram_fault_at reads the GPU image back on the first guest
 * access. vram_mark_dirty and the guest_wrote flag make the next use resync from guest memory.
 */
#include "ge/gpu_targets.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ge/gpu_front.h"
#include "ge/gpu_tex_cache.h"
#include "ge/ge_state.h"
#include "gpu/gpu.h"
#include "hle/kernel.h"
#include "interp/interp.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "runtime/pacing_clock.h"
#include "textures/hdfont.h"
#include "textures/tex_service.h"

// Checked by the frame, fault, guard and dirty-marking entry points, which do nothing while it is
// off.
bool gpu_on = false;
// Framebuffers added by display_fb_note; only these get display targets in gpu_choose_target.
std::vector<u32> g_shown_fbs;
GpuTarget g_disp_targets[kDisplayTargets];
GpuTarget g_off_targets[kOffscreenTargets];
// Round-robin counter; make_display takes index g_disp_next & 3.
u32 g_disp_next = 0;
// Display target whose read-back gpu_request_shadow_readback queues, or -1 when none.
s32 g_rb_target = -1;
GeGpuTimes g_ge_gpu_times;
GpuTargetStats g_gpu_target_stats;

namespace {

constexpr u32 kPage = 4096;
constexpr int kShadowDiffer = 96;  // |dR| + |dG| + |dB| above this: a differing sample
// Frames that must pass after a write fault or a resync before may_protect allows protection
// again.
constexpr int kProtectAfterFrames = 3;
// Cap on the scaled pixels (n*n*stride*height) of one offscreen target.
constexpr u32 kOffscreenPixelCap = 16000000;

// Native-size frames, allocated on first use by frame_buffer.
std::vector<u32> g_rb_buffer, g_shadow_buffer, g_readback_copy;
// Set when a read-back arrived while its target was protected; gpu_readback_frame offers that copy
// until gpu_readback_forget.
bool g_readback_valid = false;
bool g_handler_installed = false;
int g_debug_accesses = 0;

// Faults of several threads on one range wait here for the first read-back.
std::mutex g_fault_mutex;
// A fault raised on the same thread while one is being handled is declined rather than waiting on
// g_fault_mutex again.
thread_local bool t_in_fault = false;
// Counts protection removals; a target keeps the count of its last one, so a
// fault can tell a range opened while it waited from one that was never closed.
std::atomic<u64> g_unprotect_count{0};

std::vector<u32>& frame_buffer(std::vector<u32>& v) {
  if (v.empty()) v.resize((size_t)kNativeW * kNativeH);
  return v;
}

// Leaves the record inactive with every field zero.
void clear_record(GpuTarget& t) { memset(&t, 0, sizeof t); }

void free_target(GpuTarget& t) {
  if (t.active && t.slot >= 0) gpu_target_free((u32)t.slot);
  clear_record(t);
}

bool set_protection(GpuTarget& t, bool no_access) { return vram_protect(t.fb, gpu_protected_bytes(t), no_access); }

// The bytes `h` rows of `w` pixels reach from `addr`; the range must lie in video memory.
bool rows_fit(u32 addr, u32 stride, u32 w, u32 h, u32 bytes_per_pixel) {
  // End is computed in 64 bits. Example: stride 512, 480 by 272 pixels at 4 bytes reach (271*512 +
  // 480)*4 = 556928 bytes.
  const u64 end = (u64)addr + ((u64)(h - 1) * stride + w) * bytes_per_pixel;
  return h > 0 && addr >= kVramStart && end <= kVramEnd;
}

bool display_rows_fit(u32 addr, u32 stride, u32 bytes_per_pixel) {
  return rows_fit(addr, stride, kNativeW, kNativeH, bytes_per_pixel);
}

// The depth rows a re-make uploads. A depth buffer moved where the target's rows
// run past video memory is not read: the target gets a cleared one instead.
const u16* depth_source(const GpuTarget& t, int* row) {
  if (rows_fit(t.zaddr, t.zstride, (u32)t.w, (u32)t.h, 2)) {
    *row = (int)t.zstride;
    return reinterpret_cast<const u16*>(guest_ptr(t.zaddr));
  }
  static const std::vector<u16> cleared((size_t)512 * 512, 0);  // targets are at most 512 x 512
  *row = t.w;
  return cleared.data();
}

// Requiring the current res_scale means a scale change leaves old targets unmatched.
GpuTarget* find_display(u32 fb, u32 stride, u32 zstride) {
  for (GpuTarget& t : g_disp_targets)
    if (t.active && t.scale == (u32)res_scale && t.fb == fb && t.stride == stride && t.zstride == zstride) return &t;
  return nullptr;
}

GpuTarget* make_display(u32 fb, u32 stride, u32 z, u32 zstride) {
  // Display slots are reused in turn. An occupied slot is read back, if protected, so guest memory
  // holds its image before it is freed.
  GpuTarget& t = g_disp_targets[g_disp_next++ & 3];
  if (t.active) {
    gpu_target_readback(&t, true);
    free_target(t);
  }
  clear_record(t);
  t.fb = fb;
  t.stride = stride;
  t.zaddr = z;
  t.zstride = zstride;
  t.scale = (u32)res_scale;
  t.w = kNativeW;
  t.h = kNativeH;
  // A failed create returns nullptr, and gpu_choose_target then falls back to an offscreen target.
  t.slot = gpu_target_create(kNativeW, kNativeH, res_scale);
  t.active = t.slot >= 0;
  if (!t.active) {
    clear_record(t);
    return nullptr;
  }
  // New targets start from guest memory's colour and depth.
  ge_target_resync(&t);
  return &t;
}

GpuTarget* offscreen_target(u32 fb, u32 stride, u32 z, u32 zstride) {
  // The limits are a stride of 16 to 512, a depth stride from the colour stride up to 512, and at
  // least 16 rows of both buffers before the end of video memory. Height is capped at 512.
  if (stride < 16 || stride > 512 || zstride < stride || zstride > 512) return nullptr;
  const u32 rows = std::min((kVramEnd - fb) / (stride * 4), (kVramEnd - z) / (zstride * 2));
  if (rows < 16) return nullptr;
  const u32 h = std::min(rows, 512u);
  u32 n = (u32)res_scale;
  while (n > 1 && (u64)n * n * stride * h > kOffscreenPixelCap) n--;
  const u64 frame = current_frame();
  for (GpuTarget& t : g_off_targets)
    if (t.active && t.fb == fb && t.stride == stride && t.scale == n && t.zstride == zstride) {
      t.zaddr = z;
      t.last_used = frame;
      return &t;
    }
  GpuTarget* pick = nullptr;
  for (GpuTarget& t : g_off_targets)
    if (!t.active) {
      pick = &t;
      break;
    }
  // With no free slot, the least recently used target is freed without a read-back.
  if (!pick) {
    pick = &g_off_targets[0];
    for (GpuTarget& t : g_off_targets)
      if (t.last_used < pick->last_used) pick = &t;
    free_target(*pick);
  }
  GpuTarget& t = *pick;
  t.w = (s32)stride;
  t.h = (s32)h;
  t.offscreen = 1;
  t.scale = n;
  t.last_used = frame;
  t.fb = fb;
  t.stride = stride;
  t.zaddr = z;
  t.zstride = zstride;
  t.slot = gpu_target_create((int)stride, (int)h, (int)n);
  t.active = t.slot >= 0;
  if (!t.active) {
    clear_record(t);
    return nullptr;
  }
  ge_target_resync(&t);
  return &t;
}

// Runs the comparison of the read-back requested earlier; true when it re-made the target.
bool shadow_check(GpuTarget& t) {
  // rb_pending clears first, so a failed fetch is not retried.
  if (!t.rb_pending) return false;
  t.rb_pending = 0;
  std::vector<u32>& got = frame_buffer(g_shadow_buffer);
  if (!gpu_native_fetch((int)t.rb_slot, got.data())) return false;
  // A protected target's guest memory no longer follows it, so the frame is kept for
  // gpu_readback_frame instead of being compared.
  if (t.vram_protected) {
    frame_buffer(g_readback_copy) = got;
    g_readback_valid = true;
    return false;
  }
  // The frame is compared against the samples store_samples took from guest memory at the present
  // that requested this read-back.
  const int differing = shadow_differing(t.samples, got.data());
  if (!shadow_out_of_sync(differing)) return false;
  if (gpu_front_settings().debug)
    fprintf(stderr, "[gpu] quadro %llu: sombra fora de sincronia (%d de %d): refeita do nativo\n",
            (unsigned long long)current_frame(), differing, kShadowSamples);
  ge_target_resync(&t);
  t.resync_frame = current_frame();
  return true;
}

void store_samples(GpuTarget& t) {
  for (int i = 0; i < kSampleH; i++) {
    // Samples every second row and every second pixel (8 bytes apart), the same grid
    // shadow_differing reads from the native frame.
    const u8* row = guest_ptr(t.fb + (u32)(2 * i) * t.stride * 4);
    for (int j = 0; j < kSampleW; j++) memcpy(&t.samples[i * kSampleW + j], row + 8 * j, 4);
  }
}

void request_readback(GpuTarget& t) {
  const int slot = gpu_native_down((u32)t.slot);
  // Without a read-back slot nothing is pending, and the next shadow_check does nothing.
  if (slot < 0) return;
  t.rb_slot = (u32)slot;
  t.rb_pending = 1;
}

bool may_protect(const GpuTarget& t, u64 frame) {
  // Only clean, unprotected display targets qualify. Their page-aligned range must fit video
  // memory, their stride must be at least the native width, and kProtectAfterFrames must have
  // passed since the last write fault or resync.
  if (!t.active || t.offscreen || t.vram_protected || t.dirty || t.guest_wrote) return false;
  if ((t.fb & (kPage - 1)) != 0 || t.stride < (u32)kNativeW) return false;
  if ((u64)t.fb + gpu_protected_bytes(t) > kVramEnd) return false;
  return frame >= std::max(t.fault_frame, t.resync_frame) + kProtectAfterFrames;
}

void protect_shown(const GpuTarget* resynced, u64 frame) {
  for (GpuTarget& t : g_disp_targets) {
    // The target just remade from guest memory stays unprotected this frame. A newly protected
    // target drops its pending read-back.
    if (&t == resynced || !may_protect(t, frame)) continue;
    if (!set_protection(t, true)) continue;
    t.vram_protected = 1;
    t.rb_pending = 0;
  }
}

void free_unused_offscreen(u64 frame) {
  for (GpuTarget& t : g_off_targets)
    if (t.active && t.last_used + 300 < frame) free_target(t);
}

void remake_guest_written() {
  // Targets the guest wrote are remade before presenting; protected ones are skipped.
  for (GpuTarget& t : g_disp_targets)
    if (t.active && t.guest_wrote && !t.vram_protected) {
      ge_target_resync(&t);
      t.guest_wrote = 0;
    }
}

// The last matching target wins.
GpuTarget* presented_target(u32 fb) {
  GpuTarget* found = nullptr;
  for (GpuTarget& t : g_disp_targets)
    if (t.active && t.scale == (u32)res_scale && t.fb == fb) found = &t;
  return found;
}

// Half-open ranges [a0,a1) and [b0,b1).
bool range_overlaps(u32 a0, u32 a1, u32 b0, u32 b1) { return a0 < b1 && b0 < a1; }

// Reads a faulting protected target back; the fault's instruction may then resume.
void fault_readback(GpuTarget& t, const u8* p, bool write, u64 rip_offset, const char* rip_module) {
  if (gpu_front_settings().debug && g_debug_accesses < 400) {
    g_debug_accesses++;
    const u32* r = g_ge_state.reg;
    fprintf(stderr,
            "[gpu] quadro %llu: acesso %s a VRAM protegida (+0x%llx) rip=exe+0x%llx, ultimas funcoes do jogo %08x "
            "%08x: quadro nativo reconstruido da GPU\n",
            (unsigned long long)current_frame(), write ? "de escrita" : "de leitura",
            (unsigned long long)(p - guest_ptr(t.fb)), (unsigned long long)rip_offset,
            g_trace[(g_trace_i - 1) & (kTraceRingSize - 1)], g_trace[(g_trace_i - 2) & (kTraceRingSize - 1)]);
    fprintf(stderr, "[gpu]   modulo do rip: %s\n", rip_module ? rip_module : "?");
    fprintf(stderr, "[gpu]   GE: fb=%08x tex=%08x tpsm=%u tsize=%06x cmd(prim)=%06x zbuf=%08x\n",
            ge_fb_norm(r[0x9C]), ((r[0xA8] << 8) & 0x0F000000) | (r[0xA0] & 0xFFFFFF), r[0xC3], r[0xB8], r[0x04],
            ge_fb_norm(r[0x9E]));
  }
  // A write fault stamps fault_frame, which delays re-protection, and guest_wrote makes the next
  // use resync with the guest's change.
  gpu_target_readback(&t, write);
  if (write) t.guest_wrote = 1;
  g_gpu_target_stats.vram_accesses++;
}

}  // namespace

// A sample differs when the summed absolute difference of its low three bytes exceeds 96.
// Comparing 0x102030 with 0x104070 sums 64 + 32 + 0 = 96, which still matches.
int shadow_differing(const u32* samples, const u32* frame) {
  int differing = 0;
  for (int i = 0; i < kSampleH; i++)
    for (int j = 0; j < kSampleW; j++) {
      const u32 a = samples[i * kSampleW + j], b = frame[(2 * i) * kNativeW + 2 * j];
      int d = 0;
      for (int s = 0; s < 24; s += 8) d += std::abs((int)((a >> s) & 0xFF) - (int)((b >> s) & 0xFF));
      differing += d > kShadowDiffer;
    }
  return differing;
}

// A target is out of sync above 6% differing: with 200 samples, 13 differing (1300 > 1200) trips
// it and 12 does not.
bool shadow_out_of_sync(int differing) { return differing * 100 > kShadowSamples * 6; }

void display_fb_note(u32 fb) {
  if (!display_fb_shown(fb)) g_shown_fbs.push_back(fb);
}

bool display_fb_shown(u32 fb) { return std::find(g_shown_fbs.begin(), g_shown_fbs.end(), fb) != g_shown_fbs.end(); }

// stride*1088 bytes rounded up to whole pages: stride 512 gives 557056 bytes, exactly 136 pages.
u32 gpu_protected_bytes(const GpuTarget& t) { return (t.stride * 1088 + (kPage - 1)) & ~(kPage - 1); }

// Shown framebuffers get a display target, created when missing if both colour and depth rows fit.
// Anything else, or a failed create, gets an offscreen target, and a matched target takes the
// current depth address.
GpuTarget* gpu_choose_target() {
  const u32 fb = ge_fb_norm(g_ge_state.reg[0x9C]), z = ge_fb_norm(g_ge_state.reg[0x9E]);
  const u32 stride = g_raster.fb_stride, zstride = g_raster.z_stride;
  if (display_fb_shown(fb)) {
    if (GpuTarget* t = find_display(fb, stride, zstride)) {
      t->zaddr = z;
      return t;
    }
    // Only a target whose rows lie in video memory: its re-make and read-back touch all of them.
    if (display_rows_fit(fb, stride, 4) && display_rows_fit(z, zstride, 2))
      if (GpuTarget* t = make_display(fb, stride, z, zstride)) return t;
  }
  return offscreen_target(fb, stride, z, zstride);
}

void gpu_target_prepare(GpuTarget* t) {
  // Offscreen targets resync here when dirty. Display targets do so at present in
  // gpu_frame_target, and gpu_submit_prim refuses them until then.
  if (t->offscreen && t->dirty) ge_target_resync(t);
  if (t->guest_wrote && !t->vram_protected) {
    ge_target_resync(t);
    t->guest_wrote = 0;
  }
  // A read fault left guest_read set. With native rendering skipped and the target clean,
  // protection goes back on here.
  if (!t->guest_read) return;
  t->guest_read = 0;
  if (gpu_front_settings().skip_native && !t->dirty && !t->guest_wrote && set_protection(*t, true))
    t->vram_protected = 1;
}

void ge_target_resync(GpuTarget* t) {
  // Colour and depth are reloaded from guest memory. The stencil contents become unknown, so
  // st_covered resets, and the slot is tainted for the interpolator.
  interp_taint_target(t->slot);
  int depth_row = 0;
  const u16* depth = depth_source(*t, &depth_row);
  gpu_target_resync((u32)t->slot, reinterpret_cast<const u32*>(guest_ptr(t->fb)), (int)t->stride, depth, depth_row);
  t->dirty = 0;
  t->st_covered = 0;
}

void gpu_target_readback(GpuTarget* t, bool write) {
  // Only protected targets hold pixels that guest memory lacks.
  if (!t->vram_protected) return;
  const double t0 = qpc_now_us();
  // Protection comes off before the copy into guest memory, which would otherwise fault again. The
  // counter stamp lets faults waiting on other threads see that the range opened.
  set_protection(*t, false);
  t->unprotected_at = ++g_unprotect_count;
  t->rb_pending = 0;
  t->vram_protected = 0;
  if (write)
    t->fault_frame = current_frame();
  else
    t->guest_read = 1;
  const int slot = gpu_native_down((u32)t->slot);
  std::vector<u32>& buf = frame_buffer(g_rb_buffer);
  // If there is no read-back slot or the fetch fails, guest memory keeps its older contents, but
  // protection stays off.
  if (slot >= 0 && gpu_native_fetch(slot, buf.data()))
    for (int y = 0; y < kNativeH; y++)
      memcpy(guest_ptr(t->fb + (u32)y * t->stride * 4), &buf[(size_t)y * kNativeW], kNativeW * 4);
  g_ge_gpu_times.readback += qpc_now_us() - t0;
}

void gpu_texture_read_guard(u32 taddr, u32 bytes) {
  if (!gpu_on) return;
  const u32 a = taddr & 0x3FFFFFFF;
  if (a < kVramStart || a >= kVramEnd) return;
  const u32 end = a + std::max(bytes, 1u);
  // Any protected display target overlapping the texture bytes is read back as a read, so
  // gpu_target_prepare can protect it again.
  for (GpuTarget& t : g_disp_targets)
    if (t.active && t.vram_protected && range_overlaps(a, end, t.fb, t.fb + gpu_protected_bytes(t)))
      gpu_target_readback(&t, false);
}

// True tells the fault handler the access may be retried. The unprotect count is taken before
// waiting on the lock, so a read-back done by another thread during the wait shows as a newer
// stamp.
bool vram_fault_at(const void* addr, bool write, u64 rip_offset, const char* rip_module) {
  if (!gpu_on || t_in_fault) return false;
  const u8* p = static_cast<const u8*>(addr);
  auto contains = [&](const GpuTarget& t) {
    const u8* start = guest_ptr(t.fb);
    return t.active && p >= start && p < start + gpu_protected_bytes(t);
  };
  const u64 taken = g_unprotect_count.load();
  t_in_fault = true;
  std::lock_guard<std::mutex> hold(g_fault_mutex);
  // A protected target first: an unprotected one may share the page without having opened it.
  GpuTarget* protected_one = nullptr;
  bool opened_meanwhile = false;
  for (GpuTarget& t : g_disp_targets) {
    if (!contains(t)) continue;
    if (t.vram_protected) {
      protected_one = &t;
      break;
    }
    // Another thread read this range back while we waited: the access now succeeds.
    opened_meanwhile = opened_meanwhile || t.unprotected_at > taken || vram_accessible(addr);
  }
  if (protected_one) fault_readback(*protected_one, p, write, rip_offset, rip_module);
  t_in_fault = false;
  return protected_one || opened_meanwhile;
}

namespace {

// The HM_GPU_DEBUG line, every 600 frames.
void gpu_stats_line(u64 frame) {
  const GpuSubmitStats& s = g_gpu_submit_stats;
  // Times are microseconds summed over 600 frames, so dividing by 600000 gives milliseconds per
  // frame; they reset after printing.
  const double per = 600000.0;
  fprintf(stderr,
          "[gpu] quadro %llu: %llu prims na GPU (%llu vertices), texturas %zu; sem raster nativo em %llu de %llu "
          "quadros, %llu acessos a VRAM protegida (%.2f ms); stale:",
          (unsigned long long)frame, (unsigned long long)s.prims, (unsigned long long)s.verts, gpu_tex_entry_count(),
          (unsigned long long)g_gpu_target_stats.frames_protected, (unsigned long long)g_gpu_target_stats.frames,
          (unsigned long long)g_gpu_target_stats.vram_accesses, g_ge_gpu_times.readback / 1000.0);
  fprintf(stderr, " [ms/quadro: passe %.2f flush %.2f downsample %.2f present %.2f nativo %.2f]",
          g_ge_gpu_times.pass / per, g_gpu_us_flush.load() / per, g_gpu_us_readback.load() / per,
          g_gpu_us_present.load() / per, g_ge_gpu_times.native / per);
  g_ge_gpu_times = GeGpuTimes{};
  g_gpu_us_flush = 0;
  g_gpu_us_readback = 0;
  g_gpu_us_present = 0;
  // The fallback counts are cumulative.
  for (int r = 1; r < kFallbackReasons; r++)
    if (g_fallbacks[r]) fprintf(stderr, " %s=%llu", kFallbackNames[r], (unsigned long long)g_fallbacks[r]);
  const GpuTexCounters& c = gpu_tex_counters();
  int queue = 0, ready = 0;
  uint64_t loaded = 0, failed = 0, discarded = 0;
  tex_png_stats(&queue, &ready, &loaded, &failed, &discarded);
  fprintf(stderr, " [texturas GPU: %llu MB, %llu falhas; PNG: fila %d, prontas %d, lidas %llu, falhas %llu, "
                  "descartadas %llu]\n",
          (unsigned long long)(gpu_tex_bytes() >> 20), (unsigned long long)c.create_failures, queue, ready,
          (unsigned long long)loaded, (unsigned long long)failed, (unsigned long long)discarded);
}

}  // namespace

// Returns the target slot to show, or -1 to show the guest framebuffer. Counters and periodic
// cleanup run first on every frame while the GPU is on.
s32 gpu_frame_target(u32 fb, u32 format) {
  if (!gpu_on) return -1;
  fb = ge_fb_norm(fb);
  const u64 frame = current_frame();
  g_gpu_target_stats.frames++;
  for (const GpuTarget& t : g_disp_targets)
    if (t.active && t.vram_protected) {
      g_gpu_target_stats.frames_protected++;
      break;
    }
  if (frame % 600 == 0) {
    if (gpu_front_settings().debug)
      gpu_stats_line(frame);
    else
      gpu_tex_stats_line(frame);
  }
  if (frame % 120 == 0) {
    free_unused_offscreen(frame);
    gpu_tex_release_unused();
  }
  if (format != 3) return -1;
  GpuTarget* t = presented_target(fb);
  if (!t) return -1;
  remake_guest_written();
  gpu_flush();
  // A dirty target is remade from guest memory and shown at once, and any pending shadow
  // comparison is dropped.
  if (t->dirty) {
    ge_target_resync(t);
    t->rb_pending = 0;
    t->resync_frame = frame;
    if (gpu_front_settings().debug) fprintf(stderr, "[gpu] quadro sombra refeito do nativo (estado sem suporte)\n");
    return t->slot;
  }
  // Compares the read-back requested at an earlier present, then stores fresh samples for the next
  // comparison. A protected target's guest memory does not follow, so no samples are taken.
  bool resynced = shadow_check(*t);
  if (!t->vram_protected) store_samples(*t);
  // Sync mode reads back and compares within this frame; otherwise gpu_request_shadow_readback
  // queues the read-back later.
  if (gpu_front_settings().sync) {
    request_readback(*t);
    resynced = shadow_check(*t) || resynced;
  } else {
    g_rb_target = (s32)(t - g_disp_targets);
  }
  if (gpu_front_settings().skip_native) protect_shown(resynced ? t : nullptr, frame);
  // A target just remade is not shown this frame.
  return resynced ? -1 : t->slot;
}

void gpu_request_shadow_readback() {
  if (g_rb_target >= 0 && g_rb_target < kDisplayTargets && g_disp_targets[g_rb_target].active)
    request_readback(g_disp_targets[g_rb_target]);
  g_rb_target = -1;
}

bool gpu_fb_protected(u32 fb) {
  if (!gpu_on) return false;
  fb = ge_fb_norm(fb);
  for (const GpuTarget& t : g_disp_targets)
    if (t.active && t.scale == (u32)res_scale && t.fb == fb) return t.vram_protected != 0;
  return false;
}

// Width and height are given in scaled pixels.
bool gpu_display_target_size(s32 slot, int* width, int* height) {
  for (const GpuTarget& t : g_disp_targets)
    if (t.active && t.slot == slot) {
      *width = t.w * (int)t.scale;
      *height = t.h * (int)t.scale;
      return true;
    }
  return false;
}

const u32* gpu_readback_frame() { return g_readback_valid ? g_readback_copy.data() : nullptr; }

void gpu_readback_forget() { g_readback_valid = false; }

void vram_mark_dirty(u32 addr, u32 len) {
  if (!gpu_on || len == 0) return;
  const u32 a = addr & 0x3FFFFFFF;
  // The address is masked to 30 bits, and a range wholly outside video memory changes nothing.
  if (a > kVramEnd - 1 || (u64)a + len <= kVramStart) return;
  const u64 end = (u64)a + len;
  auto mark = [&](GpuTarget& t) {
    // A target with no height yet counts the native height. Any byte overlapping a target's colour
    // rows marks it written.
    const u32 h = t.h ? (u32)t.h : (u32)kNativeH;
    if (t.active && a < (u64)t.fb + (u64)t.stride * h * 4 && t.fb < end) t.guest_wrote = 1;
  };
  for (GpuTarget& t : g_off_targets) mark(t);
  for (GpuTarget& t : g_disp_targets) mark(t);
}

void gpu_targets_clear() {
  interp_reset_targets();
  hdfont_clear();
  // Display targets are read back before freeing so guest memory keeps their image; offscreen
  // targets are dropped without one.
  for (GpuTarget& t : g_disp_targets) {
    if (t.active) gpu_target_readback(&t, true);
    free_target(t);
  }
  for (GpuTarget& t : g_off_targets) free_target(t);
  g_rb_target = -1;
}

void gpu_targets_reset() { gpu_targets_clear(); }

void gpu_renderer_enable(bool on) {
  if (on == gpu_on) return;
  if (on) {
    gpu_on = true;
    // The fault handler is installed once and stays installed.
    if (!g_handler_installed) {
      g_handler_installed = true;
      vram_fault_install();
    }
  } else {
    // Targets are cleared before the texture cache.
    gpu_targets_clear();
    gpu_tex_cache_clear();
    gpu_on = false;
  }
  gpu_readback_forget();
  scaled_frames_free();
  fprintf(stderr, "[gpu] renderizador por GPU %s\n", on ? "ligado" : "desligado");
}

void gpu_targets_readback_all() {
  if (!gpu_on) return;
  for (GpuTarget& t : g_disp_targets)
    if (t.active) gpu_target_readback(&t, true);
}
