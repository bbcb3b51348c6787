/*
 * Runs one host frame step at each guest vertical blank; display_present is set as
 * g_display_present at startup. A step pumps window messages and handles requests, advances the
 * frame counter, applies the test switches set in the environment, hands its timings to
 * frame_stats, decides pacing and reads input. It then fetches or converts the displayed frame,
 * lays overlays over it, takes captures and snapshots, and presents on the GPU or software path.
 * Step state is kept in g_st and the picture buffers at file scope, and the environment switches
 * are read once through sw(). Without a window the step only advances the frame and flushes
 * diagnostics.
 */
#include "host/frame_step.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/mixer.h"
#include "audio/mpeg_hd.h"
#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "ge/gpu_tex_cache.h"
#include "gpu/gpu.h"
#include "hle/frame_loop_hooks.h"
#include "hle/kernel.h"
#include "host/captures.h"
#include "host/cpuprof.h"
#include "host/ctl_channel.h"
#include "host/diag_session.h"
#include "host/frame_stats.h"
#include "host/gfx_settings.h"
#include "host/gpu_present.h"
#include "host/hotkeys.h"
#include "host/input.h"
#include "host/marks.h"
#include "host/presenter.h"
#include "host/picture.h"
#include "host/pulse.h"
#include "host/quit.h"
#include "host/ritmo.h"
#include "host/ritmo_load.h"
#include "host/sequences.h"
#include "host/top_layer_hooks.h"
#include "host/window_state.h"
#include "raster/raster_shared.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"

// Window callbacks; every one is checked for null before it is called.
FrameWindow g_frame_window;
// Counts consecutive loading frames; loading fast-forward starts once the count reaches
// kLoadingFastForward.
u32 g_loading_frames = 0;

namespace {

// Losses are counted in 60-second windows: the first three restart the same renderer, and any
// later one falls back to software.
constexpr u64 kLossWindowMs = 60000;
constexpr int kLossRestarts = 3;
constexpr u32 kFps60Word = 0x08903908;
constexpr u32 kMemDumpStart = 0x08800000, kMemDumpBytes = 0x1800000;
// The monitor rate is asked for every 60 frames.
constexpr u64 kMonitorQueryEvery = 60;
constexpr int kBadRangeLines = 8;
constexpr u64 kGeStatsEvery = 60;
// The cursor counts as idle after 5 s, or after 3 s when pad is set.
constexpr double kCursorIdleMs = 5000, kCursorIdlePadMs = 3000;

// Environment switches, each read once.
struct Switches {
  bool ge_stats = getenv("GE_STATS") != nullptr;
  bool no_pace = getenv("NO_PACE") != nullptr;
  bool load_debug = getenv("HM_LOAD_DEBUG") != nullptr;
  bool no_loading_ff = getenv("HM_NO_LOADING_FF") != nullptr;
  bool fps60 = getenv("HM_FPS60") != nullptr;
  const char* lose_at = getenv("HM_GPU_LOSE_AT");
  const char* exit_frame = getenv("EXIT_FRAME");
  const char* mem_dump = getenv("MEM_DUMP");
  const char* dump_frame = getenv("DUMP_FRAME");
  const char* profile_from = getenv("PROFILE_FROM");
  bool profile = getenv("PROFILE") != nullptr;
  const char* snap_frame = getenv("SNAP_FRAME");
  const char* seq_frame = getenv("HM_SEQ_FRAME");
  // The HM_POKE list is parsed once, together with the other switches.
  std::vector<PokeEntry> pokes = parse_poke_list(getenv("HM_POKE"));
};
// The switches are built on the first call, so later changes to the environment are not seen.
const Switches& sw() {
  static const Switches s;
  return s;
}

struct StepState {
  // The next fast-forward deadline, in QPC ticks; 0 before the first.
  int64_t ff_deadline = 0;
  LossWindow losses;
  int monitor_hz = 0;
  u64 next_monitor_query = 0;
  bool profile_started = false;
  bool seq_written = false;
  int bad_range_lines = 0;
  // phase-lock automatic switch-off
  bool phase_off = false;
  // Frames and heavy frames in the current 600-frame window, and how many windows in a row were
  // struck.
  u32 phase_frames = 0, phase_heavy = 0, phase_strikes = 0;
  // the overlay image last sent
  u64 overlay_key = 0, overlay_fps_key = 0, overlay_mixed_key = 0;
  // The g_renderer_starts value at the last send, so a restarted renderer gets the overlay again
  // even when the key is unchanged.
  u64 overlay_starts = 0;
  bool overlay_sent = false;
  s32 frame_target = -1;  // the GPU target of this step's frame, -1 for the picture
  const u32* scene = nullptr;  // this step's overlay canvas, null when none
  // the idle cursor: mouse moves seen at the last move, and when it was
  bool cursor_started = false;
  unsigned long long cursor_moves = 0;
  int64_t cursor_moved = 0;
};
StepState g_st;

// Large buffers live here, not on the guest stack the step may run on.
std::vector<u32> g_picture(kPicW* kPicH, 0);
// A full picture-size layer, redrawn only when the FPS key changes.
std::vector<u32> g_fps_layer;
std::vector<u32> g_overlay_fps, g_overlay_mixed;

// Steady-clock milliseconds, used only for the loss window.
uint64_t tick_ms() {
  return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool loading_ff_on() { return g_loading_frames >= kLoadingFastForward && !sw().no_loading_ff; }
// The limiter is off under NO_PACE, at fast-forward speed 2 or above, and during loading
// fast-forward.
bool limiter_on() { return !sw().no_pace && g_ff_speed < 2 && !loading_ff_on(); }
bool gpu_path() { return g_gfx.renderer != 0 && gpu_ready(); }

void advance_frame() {
  ++g_frame;
  g_pulse_frame.store(g_frame);
  title_notice_tick();
}

void ge_stats_line() {
  // Prints only with GE_STATS set, on every 60th frame.
  if (!sw().ge_stats || g_frame % kGeStatsEvery != 0) return;
  // The front end keeps no frame-buffer write counter of its own yet.
  fprintf(stderr, "[stats] frame %llu prims=%llu fbwrites=%llu fb=%08x fmt=%u stride=%u\n",
          (unsigned long long)g_frame, (unsigned long long)g_prim_count, 0ull, g_displayed_fb.addr,
          g_displayed_fb.format, g_displayed_fb.stride);
}

void texture_switch() {
  // Toggles the option between 0 and 1; any index other than 0 switches back to 0.
  const bool was_original = option_index(OPT_TEXTURES) == 0;
  if (was_original && !enhanced_pack_installed()) {
    // Nothing to switch to: the caches stay as they are.
    fprintf(stderr, "[tex] F5: nenhum pacote de texturas ampliadas instalado; nada mudou\n");
    show_toast("Textures: no enhanced pack installed");
    return;
  }
  set_option(OPT_TEXTURES, was_original ? 1 : 0);
  show_toast(was_original ? "Textures: Enhanced" : "Textures: Original (PSP)");
}

void switch_requests() {
  if (g_tex_switch_request) {
    g_tex_switch_request = false;
    texture_switch();
  }
  if (g_fps_cycle_request) {
    g_fps_cycle_request = false;
    static const char* const kNotices[3] = {"Frame rate: 30 FPS", "Frame rate: 60 FPS", "Frame rate: 120 FPS"};
    // Cycles through 0, 1, 2 and back to 0; the same index picks the notice text.
    const int next = (option_index(OPT_FRAME_RATE) + 1) % 3;
    set_option(OPT_FRAME_RATE, next);
    show_toast(kNotices[next]);
  }
}

void renderer_switch(int r) {
  if (g_frame_window.renderer_switch) g_frame_window.renderer_switch(r);
}

void device_loss() {
  if (!g_gpu_lost.load()) return;
  g_gpu_lost.store(0);
  presenter_drain();
  // The count includes this loss.
  const int count = loss_count_after(&g_st.losses, tick_ms());
  fprintf(stderr, "[gpu] device lost: recreating the renderer (%d in this minute)\n", count);
  const int former = g_gfx.renderer;
  if (count <= kLossRestarts) {
    renderer_switch(former);
    // If the restart ends on another renderer, the former one is saved as pending.
    if (g_gfx.renderer != former) {
      set_pending_renderer(former);
      save_gfx_settings();
    }
    show_toast("GPU reset: renderer restarted");
    return;
  }
  // Falls back to software while keeping the former renderer pending in the saved settings.
  renderer_switch(0);
  set_pending_renderer(former);
  save_gfx_settings();
  show_toast("GPU kept failing: using software rendering");
}

void window_requests() {
  // HM_GPU_LOSE_AT simulates a loss at the listed frames; device_loss handles it later in this
  // same call.
  if (sw().lose_at && list_contains_u64(sw().lose_at, g_frame)) g_gpu_lost.store(1);
  if (g_gpu_excl_failed.load()) {
    g_gpu_excl_failed.store(0);
    presenter_drain();
    // The fallback to window mode 1 happens only when exclusive fullscreen was active.
    if (g_exclusive_active) {
      g_window_mode = 1;
      if (g_frame_window.exclusive_apply) g_frame_window.exclusive_apply();
      show_toast("Exclusive fullscreen failed: using borderless");
    }
  }
  device_loss();
  // A value of -1 means no request.
  if (renderer_request >= 0) {
    const int r = renderer_request;
    renderer_request = -1;
    presenter_drain();
    renderer_switch(r);
  }
  if (g_frame_window.cursor_tick) g_frame_window.cursor_tick();
}

void note_bad_range(const char* what, u32 addr, u64 bytes) {
  // At most eight such lines in a whole run.
  if (g_st.bad_range_lines >= kBadRangeLines) return;
  g_st.bad_range_lines++;
  fprintf(stderr, "[display] %s fora da memoria do jogo: %08x, %llu bytes (quadro %llu)\n", what, addr,
          (unsigned long long)bytes, (unsigned long long)g_frame);
}

void mem_dump() {
  char name[64];
  snprintf(name, sizeof name, "gen/mem_%llu.bin", (unsigned long long)g_frame);
  // Writes gen/mem_<frame>.bin; if the file cannot be opened, nothing happens.
  FILE* f = fopen(name, "wb");
  if (!f) return;
  fwrite(guest_ptr(kMemDumpStart), 1, kMemDumpBytes, f);
  fclose(f);
}

void pokes() {
  for (const PokeEntry& e : sw().pokes) {
    if (e.frame != g_frame) continue;
    // Each poke checks one committed byte and writes only the low byte of its value.
    if (!guest_range_committed(e.addr, 1)) {
      note_bad_range("HM_POKE", e.addr, 1);
      continue;
    }
    *guest_ptr(e.addr) = (u8)e.value;
  }
}

void test_switches() {
  // Quits on the first step at or after the EXIT_FRAME number.
  if (sw().exit_frame && g_frame >= strtoull(sw().exit_frame, nullptr, 10)) game_quit();
  // Checked every step, so if the guest writes 30 back, it is set to 60 again on the next step.
  if (sw().fps60 && guest_read32(kFps60Word) == 30) guest_write32(kFps60Word, 60);
}

void late_test_switches() {
  if (sw().mem_dump && list_contains_u64(sw().mem_dump, g_frame)) mem_dump();
  pokes();
  if (sw().dump_frame && g_frame == strtoull(sw().dump_frame, nullptr, 10)) dump_threads();
  // Without PROFILE_FROM this fires on the first step; the flag is then set whether or not PROFILE
  // starts the profiler.
  if (!g_st.profile_started && (!sw().profile_from || g_frame >= strtoull(sw().profile_from, nullptr, 10))) {
    g_st.profile_started = true;
    if (sw().profile) profile_start();
  }
}

void phase_lock_watch(double work_ms) {
  // The setting is read once. Watching runs only when it is 2, after frame 900, outside loading
  // fast-forward and outside 120 FPS mode. A 600-frame window with at least 4 frames over 25 ms is
  // a strike, and a window with fewer resets the strikes. Two struck windows in a row turn phase
  // lock off for the run.
  static const int setting = g_frame_window.phase_lock_setting ? g_frame_window.phase_lock_setting() : 1;
  if (setting != 2 || g_st.phase_off || g_frame <= 900 || g_loading_frames >= kLoadingFastForward ||
      g_gfx.fps_mode == 2)
    return;
  g_st.phase_frames++;
  if (work_ms > 25) g_st.phase_heavy++;
  if (g_st.phase_frames % 600 != 0) return;
  g_st.phase_strikes = g_st.phase_heavy >= 4 ? g_st.phase_strikes + 1 : 0;
  g_st.phase_heavy = 0;
  if (g_st.phase_strikes < 2) return;
  g_st.phase_off = true;
  fprintf(stderr,
          "[ritmo] monitor phase lock turned off automatically: it kept causing late frames on this system\n");
}

// message_ms covers the pump and requests (t0 to t1); control_ms covers the frame advance and test
// switches (t1 to t2).
void account_frame(int64_t t0, int64_t t1, int64_t t2) {
  FrameSample s;
  s.t3 = qpc_now();
  s.message_ms = qpc_to_ms(t1 - t0);
  s.control_ms = qpc_to_ms(t2 - t1);
  s.foreground = g_window_focused;
  s.ge_us = g_ge_time_us;
  // The GE time is used once per frame and then zeroed for the next frame.
  g_ge_time_us = 0;
  perf_frame(s);
  // Uses the work that perf_frame has just stored.
  phase_lock_watch(g_perf.last_work_ms);
}

void fast_forward_pacing() {
  if (g_ff_speed <= 1 || loading_ff_on()) return;
  int64_t wait_until = 0;
  // Chains deadlines at 1/(60*speed) s; see ff_next_deadline.
  g_st.ff_deadline = ff_next_deadline(g_st.ff_deadline, qpc_now(), qpc_freq(), g_ff_speed, &wait_until);
  if (wait_until) ritmo_wait_until(wait_until);
}

int monitor_rate() {
  if (g_frame >= g_st.next_monitor_query) {
    g_st.next_monitor_query = g_frame + kMonitorQueryEvery;
    int hz = g_frame_window.monitor_hz ? g_frame_window.monitor_hz() : 0;
    // The last positive rate is kept; the result is 0 until the window reports one.
    if (hz > 0) g_st.monitor_hz = hz;
  }
  return g_st.monitor_hz;
}

bool phase_lock_allowed(bool limiter) {
  // Without the setting callback, phase lock counts as allowed; sync mode 2 or an automatic
  // switch-off forbids it.
  return gpu_path() && limiter && g_gfx.sync != 2 && !g_st.phase_off &&
         (!g_frame_window.phase_lock_setting || g_frame_window.phase_lock_setting() != 0);
}

// The pacing decision, before the control channel and the input: it also
// fetches the frame's GPU target.
void pacing_decision(int64_t t0) {
  const bool gpu = gpu_path();
  // -1 off the GPU path or when no frame buffer is displayed.
  g_st.frame_target =
      gpu && g_displayed_fb.addr != 0 ? gpu_frame_target(g_displayed_fb.addr, g_displayed_fb.format) : -1;
  PacingStep s;
  s.t0 = t0;
  s.frame = g_frame;
  s.target = g_st.frame_target;
  s.gpu = gpu;
  // Vulkan is detected by comparing the active ops table with the Vulkan entry.
  s.vulkan = gpu && g_ops == g_gpu_tables[GPU_VULKAN];
  s.limiter = limiter_on();
  s.no_pace = sw().no_pace;
  s.fast = g_ff_speed >= 2 || loading_ff_on();
  s.f120 = g_gfx.fps_mode == 2;
  s.monitor_hz = monitor_rate();
  s.phase_allowed = phase_lock_allowed(s.limiter);
  s.res_scale = g_gfx.res_scale;
  pacing_decide(s);
}

void read_input() {
  // While the control channel is active, its buttons replace polling.
  if (ctl_active())
    g_buttons = ctl_held_buttons();
  else
    input_poll();
}

// The scaled software frame as the shown frame, when there is one.
void show_scaled_frame(const DisplayedFb& fb, bool black) {
  int w = 0, h = 0, row = 0;
  const u32* scaled = res_scaled_frame(fb.addr, fb.format, &w, &h, &row);
  // g_shown is left unchanged when there is no scaled frame, a size is not positive, or a row is
  // shorter than the width.
  if (!scaled || w <= 0 || h <= 0 || row < w) return;
  if (black) {
    g_shown.pixels.assign((size_t)w * h, 0);
  } else {
    g_shown.pixels.resize((size_t)w * h);
    convert_scaled_frame(scaled, w, h, row, g_shown.pixels.data());
  }
  g_shown.width = w;
  g_shown.height = h;
}

// The displayed frame into the picture buffer, with the loading detection;
// the shown frame is the picture, or the scaled software frame.
void fetch_picture() {
  const DisplayedFb fb = g_displayed_fb;
  bool from_conversion = false, black_out = false;
  const u32* detect = nullptr;
  // A protected buffer on the GPU path is read back for loading detection only; g_picture keeps
  // its previous contents.
  if (gpu_path() && gpu_fb_protected(fb.addr)) {
    detect = gpu_readback_frame();
  } else if (convert_frame(fb.addr, fb.stride, fb.format, g_picture.data())) {
    detect = g_picture.data();
    from_conversion = true;
  } else {
    // When the frame is outside guest memory it is only noted; detect stays null, which resets the
    // loading count below.
    note_bad_range("quadro", fb.addr, frame_extent_bytes(fb.stride, fb.format));
  }
  if (!detect) {
    g_loading_frames = 0;
  } else {
    LoadingSamples s = loading_samples(detect);
    const int lit = s.inside + s.outside;
    // Debug lines are printed only when between 1 and 3999 samples are lit.
    if (sw().load_debug && lit >= 1 && lit <= 3999)
      fprintf(stderr, "[load] quadro %llu fora %d dentro %d\n", (unsigned long long)g_frame, s.outside, s.inside);
    // Blacks out only converted frames, after more than 10 earlier loading frames in a row.
    black_out = loading_update(&g_loading_frames, is_loading_frame(s), from_conversion, sw().no_loading_ff);
    if (black_out) std::fill(g_picture.begin(), g_picture.end(), 0);
  }
  g_shown.pixels.assign(g_picture.begin(), g_picture.end());
  g_shown.width = kPicW;
  g_shown.height = kPicH;
  // On the GPU path the shown frame stays at picture size.
  if (gpu_path()) return;
  // The scaled frame is drawn apart from the picture: it is blacked too.
  show_scaled_frame(fb, black_out);
}

void send_overlay() {
  // The image is the scene alone, the FPS box alone, or both mixed; a key of 0 sends null, which
  // clears the overlay.
  g_st.overlay_sent = false;
  const u32* scene = g_st.scene;
  const u64 serial = g_overlay_hooks.image_serial();
  const u32* image = scene;
  u64 key = scene ? scene_overlay_key(serial) : 0;
  if (g_fps_overlay) {
    const u64 fps_key = fps_overlay_key(g_perf.fps, g_perf.ms_per_frame);
    // The FPS box is redrawn only when its key changes or nothing has been drawn yet.
    if (fps_key != g_st.overlay_fps_key || g_overlay_fps.empty()) {
      g_st.overlay_fps_key = fps_key;
      g_fps_layer.assign((size_t)kPicW * kPicH, 0);
      fps_box_draw(g_fps_layer.data(), kPicW, kPicH, 1, g_perf.fps, g_perf.ms_per_frame);
      overlay_from_layer(g_fps_layer.data(), &g_overlay_fps);
    }
    key = fps_key;
    image = g_overlay_fps.data();
    if (scene) {
      const u64 mixed = combined_overlay_key(fps_key, serial);
      if (mixed != g_st.overlay_mixed_key || g_overlay_mixed.empty()) {
        g_st.overlay_mixed_key = mixed;
        g_overlay_mixed.assign(scene, scene + (size_t)kOverlayW * kOverlayH);
        // FPS pixels with a non-zero top byte replace scene pixels.
        for (size_t i = 0; i < g_overlay_mixed.size(); i++)
          if (g_overlay_fps[i] >> 24) g_overlay_mixed[i] = g_overlay_fps[i];
      }
      key = mixed;
      image = g_overlay_mixed.data();
    }
  }
  // Sent only when the key changes or the renderer has restarted since the last send.
  if (key == g_st.overlay_key && g_st.overlay_starts == g_renderer_starts) return;
  g_st.overlay_key = key;
  g_st.overlay_starts = g_renderer_starts;
  gpu_overlay(key ? image : nullptr);
  g_st.overlay_sent = true;
}

void overlays() {
  // The notice panel is drawn while the frame is below the expiry.
  if (g_notice_expiry != 0 && g_frame < g_notice_expiry) g_overlay_hooks.corner_panel(g_frame, 1, g_notice_text, {});
  g_st.scene = g_overlay_hooks.scene(g_frame);
  if (gpu_path()) {
    send_overlay();
    return;
  }
  // The software picture carries the overlay itself (the GPU lays it over at present).
  if (g_st.scene) overlay_blend_over(g_shown.pixels.data(), g_shown.width, g_shown.height, g_st.scene);
  if (!g_fps_overlay) return;
  // The scale is the shown width over kPicW, at least 1.
  g_fps_target = FpsTarget{g_shown.pixels.data(), g_shown.width, g_shown.height, std::max(1, g_shown.width / kPicW)};
  fps_overlay_text();
}

// Writes a 24-bit BMP taking the low, middle and high bytes of each pixel; fails if opening,
// writing or closing fails.
bool write_shown_bmp(const char* path) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  const ShownFrame& s = g_shown;
  bool ok = write_bmp24_stream(f, s.width, s.height, [&](int y, uint8_t* buf) {
    const u32* row = s.pixels.data() + (size_t)y * s.width;
    for (int x = 0; x < s.width; x++) {
      buf[x * 3] = (uint8_t)row[x];
      buf[x * 3 + 1] = (uint8_t)(row[x] >> 8);
      buf[x * 3 + 2] = (uint8_t)(row[x] >> 16);
    }
  });
  return fclose(f) == 0 && ok;
}

// Little-endian store.
void put_le32(uint8_t* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void vram_dump() {
  VramRect r;
  // VRAM_DUMP is read on each call, not cached in sw().
  if (!parse_vram_rect(getenv("VRAM_DUMP"), &r)) return;
  if (!guest_range_committed(r.addr, vram_rect_bytes(r))) {
    note_bad_range("VRAM_DUMP", r.addr, vram_rect_bytes(r));
    return;
  }
  char name[64];
  snprintf(name, sizeof name, "gen/vram_%llu.bmp", (unsigned long long)g_frame);
  FILE* f = fopen(name, "wb");
  if (!f) return;
  // A 54-byte header: file size, data offset, a 40-byte info header, 1 plane, 32 bits. Example:
  // 480x272 gives 522240 data bytes and a file of 522294.
  uint8_t head[54] = {'B', 'M'};
  const u32 data = r.width * r.height * 4;
  put_le32(head + 2, 54 + data);
  put_le32(head + 10, 54);
  put_le32(head + 14, 40);
  put_le32(head + 18, r.width);
  put_le32(head + 22, (u32)-(int32_t)r.height);  // top-down
  head[26] = 1;
  head[28] = 32;
  put_le32(head + 34, data);
  fwrite(head, 1, sizeof head, f);
  std::vector<uint8_t> row(r.width * 4);
  for (u32 y = 0; y < r.height; y++) {
    // The stride counts 4-byte pixels.
    const u8* src = guest_ptr(r.addr + y * r.stride * 4);
    for (u32 x = 0; x < r.width; x++) {
      // Bytes 0 and 2 of each pixel trade places; bytes 1 and 3 stay put.
      row[x * 4] = src[x * 4 + 2];
      row[x * 4 + 1] = src[x * 4 + 1];
      row[x * 4 + 2] = src[x * 4];
      row[x * 4 + 3] = src[x * 4 + 3];
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  fclose(f);
}

// A frame presented on the GPU path is not in the picture buffer (video memory
// may hold the software frame, or a stale one while protected): shots and
// captures take the playing HD movie frame, else the frame's target read back
// whole, at the internal resolution.
void shown_from_gpu() {
  HdFrame movie;
  // A movie frame is used only if it fits in kHdWidth by kHdHeight; its rows are read at a stride
  // of kHdWidth.
  if (mpeg_hd_frame(&movie) && movie.width <= kHdWidth && movie.height <= kHdHeight) {
    picture_from_rows(movie.pixels, movie.width, movie.height, kHdWidth, &g_shown.pixels);
    g_shown.width = movie.width;
    g_shown.height = movie.height;
    return;
  }
  // One buffer, reused across calls.
  static std::vector<u32> rgba;
  int w = 0, h = 0;
  // g_shown is left unchanged when there is no target, the read fails, or the size does not match.
  if (g_st.frame_target < 0 || !gpu_target_read((u32)g_st.frame_target, &rgba, &w, &h) ||
      rgba.size() != (size_t)w * h)
    return;
  picture_from_rgba(rgba, &g_shown.pixels);
  g_shown.width = w;
  g_shown.height = h;
}

void captures_and_snapshots() {
  // The sequence is written once, on the first frame at or after HM_SEQ_FRAME.
  if (sw().seq_frame && !g_st.seq_written && g_frame >= strtoull(sw().seq_frame, nullptr, 10)) {
    g_st.seq_written = true;
    seq_gravar("HM_SEQ_FRAME");
  }
  cap_config();
  const char* shot = ctl_shot_path();
  const bool snap = shot != nullptr || (sw().snap_frame && list_contains_u64(sw().snap_frame, g_frame));
  const char* kind = cap_decide(g_frame);
  // On the GPU path the shown frame is rebuilt and the scene blended again, since the GPU lays the
  // overlay only at present.
  if ((kind || snap) && gpu_path()) {
    shown_from_gpu();
    if (g_st.scene) overlay_blend_over(g_shown.pixels.data(), g_shown.width, g_shown.height, g_st.scene);
  }
  if (kind) cap_salvar(kind, g_shown.pixels.data(), g_shown.width, g_shown.height);
  if (!snap) return;
  char name[64];
  snprintf(name, sizeof name, "gen/snap_%llu.bmp", (unsigned long long)g_frame);
  // The control channel's shot path takes the place of the default name.
  if (write_shown_bmp(shot ? shot : name))
    fprintf(stderr, "[snap] quadro %llu gravado\n", (unsigned long long)g_frame);
  // A VRAM dump goes with each snapshot.
  vram_dump();
}

void present() {
  if (!gpu_path()) {
    if (g_frame_window.paint) g_frame_window.paint();
    return;
  }
  // The frame's GPU target when it has one, else the picture buffer.
  GpuFrame f;
  f.target = g_st.frame_target;
  f.picture = g_picture.data();
  f.overlay_sent = g_st.overlay_sent;
  f.frame = g_frame;
  f.res_scale = g_gfx.res_scale;
  // Input is read again after a successful GPU present.
  if (gpu_frame_present(f)) read_input();
}

}  // namespace

bool loading_update(u32* count, bool loading, bool from_conversion, bool no_loading_ff) {
  // The count grows with each loading frame and drops to 0 on any other frame.
  if (!loading) {
    *count = 0;
    return false;
  }
  const u32 before = (*count)++;
  // Blackout starts at the 12th loading frame in a row, because the count before it must exceed
  // 10.
  return before > 10 && from_conversion && !no_loading_ff;
}

int64_t ff_next_deadline(int64_t deadline, int64_t now, int64_t freq, int speed, int64_t* wait_until) {
  *wait_until = 0;
  int64_t base = now;
  // Chains from the old deadline while it is at most a tenth of a second behind now, waiting if it
  // is still ahead; otherwise it restarts from now. Example: at freq 10000000 and speed 2, each
  // step is 83333 ticks.
  if (deadline != 0 && now - deadline <= freq / 10) {
    if (now < deadline) *wait_until = deadline;
    base = deadline;
  }
  return base + freq / (60 * speed);
}

bool cursor_idle_due(unsigned long long moves, bool pad) {
  const int64_t now = qpc_now();
  // The first call, or any change in the move count, restarts the idle time and shows the cursor.
  if (!g_st.cursor_started || moves != g_st.cursor_moves) {
    g_st.cursor_started = true;
    g_st.cursor_moves = moves;
    g_st.cursor_moved = now;
    g_cursor_hidden = false;
    return false;
  }
  // Once the cursor is hidden, this returns false until it moves again.
  return !g_cursor_hidden && qpc_to_ms(now - g_st.cursor_moved) >= (pad ? kCursorIdlePadMs : kCursorIdleMs);
}

int loss_count_after(LossWindow* w, uint64_t now_ms) {
  // Example with start at 0: losses at 0, 30 and 50 s count 1, 2 and 3, and a loss at 70 s
  // restarts the window at 1.
  if (now_ms - w->start_ms > kLossWindowMs) {
    w->start_ms = now_ms;
    w->count = 0;
  }
  return ++w->count;
}

void display_present() {
  ge_stats_line();
  // With no window, none of the later work runs.
  if (!g_window_exists) {
    // Headless runs still count vertical blanks: the frame number is the
    // clock of the log lines, save states and the watchdog.
    advance_frame();
    diag_flush();
    return;
  }
  const int64_t t0 = qpc_now();
  if (g_window_pump) g_window_pump();
  switch_requests();
  window_requests();
  const int64_t t1 = qpc_now();
  advance_frame();
  test_switches();
  const int64_t t2 = qpc_now();
  late_test_switches();
  account_frame(t0, t1, t2);
  // The present is timed from after accounting, so it is charged to the next frame's split.
  perf_present_start(qpc_now());
  g_extension_hooks.plugins_frame();
  g_extension_hooks.achievements_frame();
  mark_note_box();
  audio_set_paused(loading_ff_on());
  fast_forward_pacing();
  // Pacing is decided after the fast-forward wait.
  pacing_decision(t0);
  if (ctl_poll(g_frame)) game_quit();
  read_input();
  // With no displayed frame buffer, there is no picture, overlay, capture or present.
  if (g_displayed_fb.addr != 0) {
    fetch_picture();
    overlays();
    captures_and_snapshots();
    present();
  }
  gpu_tex_upload_ready();
  // Closes the present timing opened after accounting.
  perf_present_done(qpc_now());
  ritmo_recovery(limiter_on());
  // The frame's log lines leave in one write, after the frame's work.
  diag_flush();
}

// On the GPU path the HD movie size comes first, then the target size; otherwise the shown size is
// used.
void presented_picture_size(int* width, int* height) {
  *width = g_shown.width;
  *height = g_shown.height;
  if (!gpu_path()) return;
  HdFrame movie;
  if (mpeg_hd_frame(&movie)) {
    *width = movie.width;
    *height = movie.height;
  } else if (g_st.frame_target >= 0) {
    gpu_display_target_size(g_st.frame_target, width, height);
  }
}

// g_shown and the cached switches are left as they are.
void frame_step_reset() {
  g_st = StepState{};
  g_loading_frames = 0;
  std::fill(g_picture.begin(), g_picture.end(), 0);
}

// Every vertical blank of the kernel runs one frame step.
static void step_at_vblank() { g_display_present = display_present; }
HM_STARTUP(step_at_vblank);
