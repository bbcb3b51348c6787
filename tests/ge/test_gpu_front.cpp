// The GPU front end against a recording back-end table: target choice, video
// memory synchronisation, draw submission and the GPU texture cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ge/ge_state.h"
#include "ge/gpu_front.h"
#include "ge/gpu_stats.h"
#include "ge/gpu_tex_cache.h"
#include "ge/gpu_targets.h"
#include "host/gfx_settings.h"
#include "host/window_state.h"
#include "interp/interp_state.h"
#include "runtime/guest_memory.h"
#include "textures/hdfont.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"
#include "support/capture_stderr.h"
#include "support/guest_memory_fixture.h"
#include "support/host_files.h"
#include "support/line_cases.h"
#include "support/recording_gpu.h"
#include "support/test_mods.h"

namespace {

// Default addresses for each case: the colour buffer at kFbA and the depth buffer at kZ, 0x110000
// bytes higher. That is past the 0x88000 bytes (512 x 272 x 4) of a full 8888 screen, so the two
// never overlap.
constexpr u32 kFbA = 0x04000000, kZ = 0x04110000;

// Zeroes every display and offscreen target record, so the next gpu_choose_target starts from an
// empty table. It calls nothing in the back end and does not lift protection; TearDown does that
// first.
void clear_targets() {
  for (GpuTarget& t : g_disp_targets) memset(&t, 0, sizeof t);
  for (GpuTarget& t : g_off_targets) memset(&t, 0, sizeof t);
  // Display slots are handed out in turn from this index, so a cleared table fills slot 0 first.
  // The fifth-display case relies on this.
  g_disp_next = 0;
  // -1 marks that no target holds a read-back frame.
  g_rb_target = -1;
}

// Fixture for the GPU front end. It installs the recording back-end table and resets every global
// the front end reads. It then points the guest at an 8888 colour buffer at kFbA and a depth
// buffer at kZ, both with rows of 512, under a full 480 x 272 scissor.
struct GpuFront : ::testing::Test {
  void SetUp() override {
    test_guest_memory_clear();
    // Clearing the texture cache may call the back end to free textures, so it runs while the
    // previous back-end table is still installed.
    gpu_tex_cache_clear();  // before the table: the last test's textures are not recorded
    recording_gpu_install();
    clear_targets();
    g_shown_fbs.clear();
    // Register file, rasterizer state and fallback counters start at zero. A refusal reason
    // checked later is then counted from this case alone.
    g_ge_state = GeState{};
    g_raster = RasterState{};
    memset(g_fallbacks, 0, sizeof g_fallbacks);
    interp_test_reset();
    g_gfx.fps_mode = 0;  // interpolation off unless a test turns it on
    // A fixed frame number keeps frame-based ages and stamps the same in every run; cases that
    // count frames set their own.
    g_frame = 1000;
    // Targets at native size unless a case raises the factor.
    res_scale = 1;
    // Renderer on, with dual-source blending and shader alpha test reported as available. Only
    // cases that clear these flags see their refusals.
    gpu_on = true;
    g_gpu_dual = 1;
    g_gpu_atest = 1;
    gpu_front_settings() = GpuFrontSettings{};
    // The same 384 MB that gpu_tex_budget_for gives for 512; eviction cases lower it themselves.
    g_gpu_tex_budget = 384ull << 20;
    framebuffer(kFbA, 512, kZ, 512);
    scissor(0, 0, 479, 271);
  }
  // Any display target a case left protected is opened first, so the next SetUp can clear guest
  // memory without faulting. The back-end table is dropped last, after the records are cleared.
  void TearDown() override {
    for (GpuTarget& t : g_disp_targets)
      if (t.vram_protected) vram_protect(t.fb, gpu_protected_bytes(t), false);
    gpu_on = false;
    clear_targets();
    g_ops = nullptr;
  }
  // Addresses are stored masked with 0xFFFFF0: the top byte and the low four bits are dropped.
  // kFbA becomes 0 and kZ becomes 0x110000. Row lengths and the 8888 format go straight into
  // g_raster.
  static void framebuffer(u32 fb, u32 stride, u32 z, u32 zstride) {
    g_ge_state.reg[0x9C] = fb & 0xFFFFF0;
    g_ge_state.reg[0x9E] = z & 0xFFFFF0;
    g_raster.fb_format = 3;
    g_raster.fb_stride = stride;
    g_raster.z_stride = zstride;
  }
  // Packs each inclusive corner as x in bits 0-9 and y from bit 10. Corner (479, 271) becomes 479
  // | 271 << 10 = 277983.
  static void scissor(int x1, int y1, int x2, int y2) {
    g_ge_state.reg[0xD4] = (u32)x1 | ((u32)y1 << 10);
    g_ge_state.reg[0xD5] = (u32)x2 | ((u32)y2 << 10);
  }
  // Chooses a target for the current registers. A null result is reported as a test failure, but
  // the pointer is still returned to the caller.
  static GpuTarget* target() {
    GpuTarget* t = gpu_choose_target();
    EXPECT_NE(t, nullptr);
    return t;
  }
};

// The last re-make read its depth rows inside video memory, or from outside guest memory.
::testing::AssertionResult depth_read_inside_video_memory() {
  // g_rec keeps the depth span read by the last re-make. A span that does not start in guest
  // memory counts as success here, because it is no guest read.
  const u8 *begin = (const u8*)g_rec.depth_begin, *end = (const u8*)g_rec.depth_end;
  const bool guest = begin >= g_guest_base && begin < g_guest_base + kGuestSpaceSize;
  if (!guest || (begin >= guest_ptr(kVramStart) && end <= guest_ptr(kVramEnd))) return ::testing::AssertionSuccess();
  // The failure message gives how many bytes the span ran past the end of video memory.
  return ::testing::AssertionFailure() << (end - guest_ptr(kVramEnd)) << " bytes past video memory";
}

// Every other field stays zero except q, which is 1.
RasterVertex vtx(float x, float y, float u = 0, float v = 0, u32 color = 0xFFFFFFFF) {
  RasterVertex r{};
  r.x = x;
  r.y = y;
  r.u = u;
  r.v = v;
  r.color = color;
  r.q = 1;
  return r;
}

// The batch holds a pointer into v, so v must outlive it and must not be resized in between. The
// fourth field, 0, is the flat-shading flag (see the line and triangle cases), so these batches
// are smooth.
RasterBatch batch(s32 type, std::vector<RasterVertex>& v, bool through = true) {
  return RasterBatch{type, (s32)v.size(), v.data(), 0, (u8)through};
}

// Two opposite corners with texture coordinates (0, 0) and (16, 16).
std::vector<RasterVertex> sprite(float x0, float y0, float x1, float y1, u32 color = 0xFFFFFFFF) {
  return {vtx(x0, y0, 0, 0, color), vtx(x1, y1, 16, 16, color)};
}

// --- hashing and snapping ---

TEST(GpuHash, Vectors) {
  // Empty input returns the seed unchanged.
  EXPECT_EQ(tex_hash64(nullptr, 0), 0x9E3779B97F4A7C15ull);
  const u8 one = 0x41;
  // One trailing byte is XORed into the seed and the result multiplied by a byte constant.
  EXPECT_EQ(tex_hash64(&one, 1), (0x9E3779B97F4A7C15ull ^ 0x41) * 0x100000001B3ull);
  // One 64-bit word: (h ^ w) * K, then h ^= h >> 32.
  const u64 w = 0x0807060504030201ull;
  // memcpy puts w's bytes in host order, so the hash reads back exactly w as its one word.
  u8 eight[8];
  memcpy(eight, &w, 8);
  u64 h = (0x9E3779B97F4A7C15ull ^ w) * 0xFF51AFD7ED558CCDull;
  EXPECT_EQ(tex_hash64(eight, 8), h ^ (h >> 32));
  // 32 zero bytes: each lane (seed * K) folded once, then combined.
  u8 zeros[32] = {};
  // Lane k starts from the seed plus k. With zero input that times K, folded by h ^= h >> 32, is
  // the lane's final value.
  u64 lane[4];
  for (int k = 0; k < 4; k++) {
    u64 x = (0x9E3779B97F4A7C15ull + k) * 0xFF51AFD7ED558CCDull;
    lane[k] = x ^ (x >> 32);
  }
  EXPECT_EQ(tex_hash64(zeros, 32), ((lane[1] << 1) ^ (lane[2] << 2) ^ lane[0] ^ (lane[3] << 3)) * 0xC4CEB9FE1A85EC53ull);
}

TEST(GpuSnap, SixteenthsRoundHalvesAwayFromZero) {
  // Each input times 16 is rounded with halves away from zero, then divided by 16. For example,
  // -2.09375 x 16 = -33.5 becomes -34, which is -2.125, and 1.01 x 16 = 16.16 becomes 16, which is
  // 1.0.
  struct Case {
    float in, out;
  } cases[] = {{0.03125f, 0.0625f}, {-0.03125f, -0.0625f}, {1.01f, 1.0f}, {10.5f, 10.5f}, {-2.09375f, -2.125f}};
  for (const Case& c : cases) EXPECT_EQ(gpu_snap16(c.in), c.out) << c.in;
}

// --- target choice ---

TEST_F(GpuFront, ShownBufferGetsADisplayTargetOthersOffscreen) {
  // Noting kFbA as shown makes the next choice a display target, sized to the 480 x 272 screen
  // rather than to its row length.
  display_fb_note(kFbA);
  GpuTarget* t = target();
  EXPECT_FALSE(t->offscreen);
  EXPECT_EQ(t->w, 480);
  EXPECT_EQ(t->h, 272);
  EXPECT_EQ(g_rec.resynced.size(), 1u) << "a new target is made from video memory";
  EXPECT_EQ(gpu_choose_target(), t) << "found again";
  // An address never noted as shown gets an offscreen target whose width is its row length, 512.
  framebuffer(0x04088000, 512, kZ, 512);
  GpuTarget* o = target();
  EXPECT_TRUE(o->offscreen);
  EXPECT_EQ(o->w, 512);
}

// A restored state brings back its own video memory: the GPU targets drawn
// before it are dropped and made again from that memory.
TEST_F(GpuFront, StateRestoreMakesTargetsAgainFromVideoMemory) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  ASSERT_EQ(g_rec.resynced.size(), 1u);
  // Restoring the snapshot just taken is enough: any restore drops the existing targets.
  ge_state_restore(ge_state_snapshot());
  EXPECT_FALSE(t->active) << "the target drawn before the restore is gone";
  // After the restore, the next choice makes the target again from video memory, and g_rec counts
  // a second re-sync.
  display_fb_note(kFbA);
  target();
  EXPECT_EQ(g_rec.resynced.size(), 2u) << "made again from video memory";
}

// The frame read back from a protected target before a load is not shown after it.
TEST_F(GpuFront, StateRestoreForgetsTheFrameReadBackBeforeIt) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  t->vram_protected = 1;  // video memory holds no current frame: the read-back is kept as the frame
  t->rb_pending = 1;
  // Presenting with format 3 while a read-back is pending and the target is marked protected keeps
  // the read-back as the frame to show.
  gpu_frame_target(kFbA, 3);
  ASSERT_NE(gpu_readback_frame(), nullptr);
  // The protection flag was only set by hand, so it is cleared before the restore and before
  // TearDown would try to open memory that was never closed.
  t->vram_protected = 0;
  ge_state_restore(ge_state_snapshot());
  EXPECT_EQ(gpu_readback_frame(), nullptr);
}

TEST_F(GpuFront, DisplayTargetSizeIsTheInternalResolution) {
  // At factor 4 the display target is 480 x 4 = 1920 by 272 x 4 = 1088.
  res_scale = 4;
  display_fb_note(kFbA);
  GpuTarget* t = target();
  int w = 0, h = 0;
  ASSERT_TRUE(gpu_display_target_size(t->slot, &w, &h));
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1088);
  // The next slot holds no display target, so no size is given.
  EXPECT_FALSE(gpu_display_target_size(t->slot + 1, &w, &h));
}

TEST_F(GpuFront, OffscreenFactorsAndHeights) {
  // Each row gives addresses, a factor, and the expected height and factor. Height is capped by
  // the rows left before the end of video memory. The factor is lowered until factor squared x
  // width x height is at most the cap of 8 x 8 x 500 x 500 = 16,000,000 pixels; at 8, 512 x 512
  // gives 16,777,216, so it falls to 7 (12,845,056).
  struct Case {
    u32 fb, z;
    int scale;
    int want_h, want_n;
  } cases[] = {
      {0x04200000 - 272 * 2048, 0x04200000 - 272 * 1024, 4, 272, 4},  // 4*4*512*272 fits
      {0x04000000, 0x04100000, 8, 512, 7},                              // 8*8*512*512 too large
      {0x04000000, 0x04100000, 1, 512, 1},
  };
  for (const Case& c : cases) {
    clear_targets();
    res_scale = c.scale;
    framebuffer(c.fb, 512, c.z, 512);
    GpuTarget* t = target();
    EXPECT_EQ(t->h, c.want_h) << c.scale;
    EXPECT_EQ((int)t->scale, c.want_n) << c.scale;
    // The factor handed to the back end when the target was created is the third value of its
    // recorded creation.
    EXPECT_EQ(g_rec.targets[t->slot][2], c.want_n);
  }
  struct Refused {
    // Row lengths must lie in 16..512. The depth row length may not exceed 512 nor fall below the
    // colour row length.
    u32 stride, zstride;
    const char* why;
  } refused[] = {{8, 512, "row length below 16"},
                 {576, 576, "row length above 512"},
                 {512, 576, "depth row length above 512"},
                 {512, 256, "depth rows shorter than the colour rows"}};
  for (const Refused& r : refused) {
    clear_targets();
    framebuffer(0x04000000, r.stride, kZ, r.zstride);
    EXPECT_EQ(gpu_choose_target(), nullptr) << r.why;
  }
  clear_targets();
  // Sixteen rows of 2048 bytes before the end of video memory are the least an offscreen target
  // accepts.
  framebuffer(kVramEnd - 16 * 2048, 512, kZ, 512);
  EXPECT_NE(gpu_choose_target(), nullptr) << "16 rows left";
  clear_targets();
  framebuffer(kVramEnd - 15 * 2048, 512, kZ, 512);
  EXPECT_EQ(gpu_choose_target(), nullptr) << "15 rows left";
  clear_targets();
  res_scale = 8;
  // Exactly 500 rows of 500 x 4 bytes remain, and 8 x 8 x 500 x 500 meets the pixel cap, so the
  // factor stays 8.
  framebuffer(kVramEnd - 500 * 500 * 4, 500, 0x04000000, 500);
  GpuTarget* capped = target();
  EXPECT_EQ(capped->h, 500);
  EXPECT_EQ((int)capped->scale, 8) << "8 x 8 x 500 x 500 is the pixel cap exactly";
  // 0x041FF000 leaves 4096 bytes, two rows of 2048, below the 16-row minimum.
  framebuffer(0x041FF000, 512, kZ, 512);
  EXPECT_EQ(gpu_choose_target(), nullptr) << "fewer than 16 rows left";
}

TEST_F(GpuFront, ThirteenthOffscreenReplacesTheLeastRecentlyUsed) {
  // Twelve offscreen targets, last used at frames 100 to 111, fill every offscreen slot.
  for (int i = 0; i < 12; i++) {
    g_frame = 100 + i;
    framebuffer(0x04000000 + i * 0x10000, 64, kZ, 64);
    target();
  }
  g_frame = 200;
  // Using the frame-100 target at frame 200 leaves slot 1 (frame 101) as the least recently used.
  framebuffer(0x04000000, 64, kZ, 64);  // the oldest, used again
  target();
  // 0x04140000 matches none of the twelve, so a thirteenth target must replace one, and exactly
  // one is freed.
  framebuffer(0x04100000 + 0x40000, 64, kZ, 64);
  GpuTarget* t = target();
  EXPECT_EQ(t, &g_off_targets[1]) << "the second oldest is replaced";
  EXPECT_EQ(g_rec.freed_targets.size(), 1u);
}

TEST_F(GpuFront, FifthDisplayBufferReadsBackTheCyclicVictim) {
  // Five shown buffers 0x44000 apart. With slots taken in turn, the fifth lands in slot 0 again
  // and displaces the first.
  for (int i = 0; i < 5; i++) {
    const u32 fb = 0x04000000 + i * 0x44000;
    display_fb_note(fb);
    framebuffer(fb, 512, kZ, 512);
    GpuTarget* t = target();
    // The first target's frame exists only on the GPU, so replacing it must fetch that frame into
    // video memory before freeing it.
    if (i == 0) t->vram_protected = 1;  // its frame lives on the GPU
  }
  EXPECT_EQ(g_disp_targets[0].fb, 0x04000000u + 4 * 0x44000);
  EXPECT_EQ(g_rec.fetches, 1) << "the protected victim was read back before it was freed";
  EXPECT_EQ(g_rec.freed_targets.size(), 1u);
}

TEST_F(GpuFront, DisplayTargetOnlyWhenItsRowsLieInVideoMemory) {
  // With rows of 512 pixels, 271 full rows plus 480 pixels end exactly at kVramEnd: 4 bytes each
  // for kLastFb, 2 bytes each for kLastZ. Sixteen bytes later the last row overruns.
  constexpr u32 kLastFb = kVramEnd - (271 * 512 + 480) * 4, kLastZ = kVramEnd - (271 * 512 + 480) * 2;
  // Mend: 272 rows of a long row length at a high address run past video memory.
  // A depth buffer moved later is checked again before the next re-make reads it.
  struct Case {
    u32 fb, stride, z, zstride;
    bool display;
    u32 moved_z;  // 0: not moved
  } cases[] = {
      {0x04000000, 512, 0x04110000, 512, true, 0},
      {0x04180000, 512, 0x04110000, 512, false, 0},  // colour rows past the end
      {0x04000000, 512, 0x041C0000, 1024, false, 0},  // depth rows past the end
      {0x04000000, 512, 0x04110000, 512, true, 0x041FFFF0},  // depth moved to the last 16 bytes
      // The last pixel of the last row is the last word of video memory; 16 bytes further it is past.
      {kLastFb, 512, 0x04110000, 512, true, 0},
      {kLastFb + 16, 512, 0x04110000, 512, false, 0},
      {0x04000000, 512, kLastZ, 512, true, 0},
      {0x04000000, 512, kLastZ + 16, 512, false, 0},
  };
  // Each row starts from an empty table with only its own buffer noted as shown. A buffer whose
  // rows do not all fit gets an offscreen target or none.
  for (const Case& c : cases) {
    clear_targets();
    g_shown_fbs.clear();
    display_fb_note(c.fb);
    framebuffer(c.fb, c.stride, c.z, c.zstride);
    GpuTarget* t = gpu_choose_target();
    const bool display = t && !t->offscreen;
    EXPECT_EQ(display, c.display) << std::hex << c.fb;
    if (!c.moved_z) continue;
    // Moving only the depth address must keep the same target record, so the depth span is checked
    // again at the next re-make.
    framebuffer(c.fb, c.stride, c.moved_z, c.zstride);
    ASSERT_EQ(gpu_choose_target(), t) << "the same target, with the new depth address";
    // A guest write marks the target, which makes gpu_target_prepare re-make it and read the depth
    // rows.
    t->guest_wrote = 1;
    gpu_target_prepare(t);  // the re-make
    EXPECT_TRUE(depth_read_inside_video_memory()) << std::hex << c.moved_z;
  }
}

TEST_F(GpuFront, OffscreenDepthMovedPastVideoMemoryIsNotRead) {
  framebuffer(0x04000000, 512, kZ, 512);
  GpuTarget* t = target();
  ASSERT_TRUE(t->offscreen);
  EXPECT_TRUE(depth_read_inside_video_memory());
  // The target is 512 rows high, but only 20 depth rows of 1024 bytes remain at the new address.
  // The re-make must stop at video memory's end.
  framebuffer(0x04000000, 512, kVramEnd - 20 * 1024, 512);  // 20 depth rows left of the target's 512
  ASSERT_EQ(gpu_choose_target(), t);
  // Marking the target dirty forces the re-make that reads depth.
  t->dirty = 1;
  gpu_target_prepare(t);
  EXPECT_TRUE(depth_read_inside_video_memory());
}

TEST_F(GpuFront, FailedCreationLeavesRecordsInactive) {
  // Every back-end creation fails. The display attempt, the offscreen attempt and the final null
  // result must each leave their record inactive.
  g_rec.target_fails = true;
  display_fb_note(kFbA);
  EXPECT_EQ(gpu_choose_target(), nullptr) << "display, then offscreen, then the software rasterizer alone";
  for (const GpuTarget& t : g_disp_targets) EXPECT_FALSE(t.active);
  for (const GpuTarget& t : g_off_targets) EXPECT_FALSE(t.active);
}

// --- video memory ---

TEST_F(GpuFront, MarkDirtyRanges) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  // Each row is a write span and whether it marks the display target at kFbA. A span touches the
  // target only when at least one byte falls inside its 272 rows.
  struct Case {
    u32 addr, len;
    bool marked;
  } cases[] = {
      {0x03FFF000, 0x1000, false},  // ends exactly at the start of video memory
      {0x03FFF000, 0x1001, true},
      {0x44000010, 4, true},  // mirror address
      {kFbA + 512 * 272 * 4, 16, false},
      {0x04200000, 16, false},
      {kFbA, 0, false},
  };
  for (const Case& c : cases) {
    t->guest_wrote = 0;
    vram_mark_dirty(c.addr, c.len);
    EXPECT_EQ(t->guest_wrote != 0, c.marked) << std::hex << c.addr << "+" << c.len;
  }
  framebuffer(0x04100000, 512, kZ, 512);
  GpuTarget* o = target();
  for (u32 len : {16u, 17u}) {
    o->guest_wrote = 0;
    // The span starts 16 bytes before the offscreen buffer. With 16 bytes it ends at the buffer's
    // start and marks nothing; with 17, one byte lands inside.
    vram_mark_dirty(0x04100000 - 16, len);
    EXPECT_EQ(o->guest_wrote != 0, len > 16) << "a write ending " << len - 16 << " bytes into the buffer";
  }
}

TEST_F(GpuFront, ShadowThreshold) {
  // The resync threshold sits between 1958 and 1959 differing samples.
  EXPECT_FALSE(shadow_out_of_sync(1958));
  EXPECT_TRUE(shadow_out_of_sync(1959));
  for (int differing : {1958, 1959}) {
    clear_targets();
    g_shown_fbs.clear();
    display_fb_note(kFbA);
    GpuTarget* t = target();
    // Video memory black; the GPU frame black except `differing` sample points.
    g_rec.fetch_frame.assign(480 * 272, 0);
    // Samples lie on every second pixel of every second row, 240 per row. Point k is row 2 x (k /
    // 240), column 2 x (k % 240); k = 241 is (2, 2).
    for (int k = 0; k < differing; k++) g_rec.fetch_frame[(2 * (k / 240)) * 480 + 2 * (k % 240)] = 0x00FFFFFF;
    // With skip_native off the first present stores the video-memory samples, which the next
    // present compares with the frame read back.
    gpu_front_settings().skip_native = false;
    g_frame = 1001;
    EXPECT_EQ(gpu_frame_target(kFbA, 3), t->slot) << "samples stored";
    // The read-back is requested after the present, so the comparison happens one frame later.
    gpu_tex_upload_ready();  // the read-back request after the present
    EXPECT_TRUE(t->rb_pending);
    g_frame = 1002;
    const size_t remade = g_rec.resynced.size();
    const s32 shown = gpu_frame_target(kFbA, 3);
    // At or below the threshold the GPU frame is shown and nothing is re-made. Above it the target
    // is re-made from video memory in that frame, and the software frame is shown.
    if (differing == 1958) {
      EXPECT_EQ(shown, t->slot);
      EXPECT_EQ(g_rec.resynced.size(), remade);
    } else {
      EXPECT_EQ(shown, -1) << "the software frame is shown this once";
      EXPECT_EQ(g_rec.resynced.size(), remade + 1);
      EXPECT_EQ(t->resync_frame, 1002u);
    }
  }
}

TEST(GpuShadow, ASampleDiffersAbove96AndAlphaIsNotCounted) {
  // Each row is one frame pixel compared against a black sample. A sample differs when the red,
  // green and blue differences summed exceed 96; alpha is never counted.
  struct Case {
    u32 frame_px;  // against a black sample
    int differing;
  } cases[] = {
      {0x00000060, 0}, {0x00000061, 1},  // red alone: 96, 97
      {0x00202020, 0}, {0x00202021, 1},  // 32 + 32 + 32, then 97 over three channels
      {0xFF000000, 0},                   // alpha 255 only
      {0xFF202020, 0},
  };
  std::vector<u32> samples(kShadowSamples, 0), frame((size_t)kNativeW * kNativeH, 0);
  for (const Case& c : cases) {
    // Frame pixel (2, 2) is sample (1, 1), since samples take every second pixel of every second
    // row.
    frame[(size_t)2 * kNativeW + 2] = c.frame_px;  // the sample at (1, 1)
    EXPECT_EQ(shadow_differing(samples.data(), frame.data()), c.differing) << std::hex << c.frame_px;
  }
}

TEST_F(GpuFront, ProtectionWhereTheSystemAllowsIt) {
#ifdef _WIN32
  const bool can_protect = true;
#else
  const bool can_protect = false;  // the native build refuses: targets stay unprotected
#endif
  // The second buffer's protected range (512 x 1088 bytes) ends exactly at the end of video memory.
  for (u32 fb : {kFbA, kVramEnd - 512 * 1088}) {
    clear_targets();
    g_shown_fbs.clear();
    display_fb_note(fb);
    framebuffer(fb, 512, kZ, 512);
    GpuTarget* t = target();
    gpu_frame_target(fb, 3);
    EXPECT_EQ(t->vram_protected != 0, can_protect) << std::hex << fb;
    EXPECT_EQ(gpu_fb_protected(fb), can_protect) << std::hex << fb;
    // Protection is lifted and the flag cleared before the next row clears the table, so no page
    // stays closed.
    if (t->vram_protected) vram_protect(t->fb, gpu_protected_bytes(*t), false);
    t->vram_protected = 0;
  }
}

TEST_F(GpuFront, NeverProtectedWithoutSkippingOrOnOddBuffers) {
  // No protection without skip_native, for a buffer 16 bytes off kFbA, or for a row length of 256,
  // however many frames are presented.
  struct Case {
    u32 fb, stride;
    bool skip;
  } cases[] = {{kFbA, 512, false}, {kFbA + 0x10, 512, true}, {kFbA, 256, true}};
  for (const Case& c : cases) {
    clear_targets();
    g_shown_fbs.clear();
    gpu_front_settings().skip_native = c.skip;
    display_fb_note(c.fb);
    framebuffer(c.fb, c.stride, kZ, 512);
    GpuTarget* t = gpu_choose_target();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 6; i++) {
      g_frame++;
      gpu_frame_target(c.fb, 3);
    }
    EXPECT_FALSE(t->vram_protected) << std::hex << c.fb << " " << std::dec << c.stride;
  }
}

TEST_F(GpuFront, FaultOnProtectedRangeReadsBackOncePerRangeAcrossThreads) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  // Only the flag is set. vram_fault_at decides from the record, not from the page state.
  t->vram_protected = 1;  // as the Windows wrapper would have left it
  u8* inside = guest_ptr(kFbA + 100);
  bool handled[2] = {};
  // Two threads fault in the same range at once. One performs the single read-back, and the other
  // waits and reports the fault handled.
  std::thread a([&] { handled[0] = vram_fault_at(inside, true, 0); });
  std::thread b([&] { handled[1] = vram_fault_at(inside + 4, true, 0); });
  a.join();
  b.join();
  EXPECT_TRUE(handled[0]);
  EXPECT_TRUE(handled[1]) << "the second fault waits for the first read-back and resumes";
  EXPECT_EQ(g_rec.fetches, 1);
  EXPECT_TRUE(t->guest_wrote);
  EXPECT_EQ(t->fault_frame, g_frame);
  u32 px;
  memcpy(&px, guest_ptr(kFbA), 4);
  // The fetched GPU frame was copied into guest memory, so its first pixel now holds the recorded
  // fetch colour.
  EXPECT_EQ(px, g_rec.fetch_color) << "the GPU frame landed in video memory";
  // An address in no target's range is left for other handlers.
  EXPECT_FALSE(vram_fault_at(guest_ptr(0x08800000), true, 0)) << "outside every range: passed on";
}

// A protected display buffer covers all 272 shown rows: a read or a write
// anywhere in them reads the GPU frame back first, the first byte past them is
// not its own.
TEST_F(GpuFront, FaultAnywhereInTheShownRowsReadsBack) {
  struct Case {
    // Rows 0 to 271 lie inside the display buffer and row 272 begins after it. Both reads and
    // writes are tried.
    u32 row, col;
    bool inside;
  } cases[] = {{0, 0, true}, {255, 479, true}, {256, 0, true}, {271, 479, true}, {272, 0, false}};
  for (const Case& c : cases) {
    for (const bool write : {true, false}) {
      clear_targets();
      g_shown_fbs.clear();
      g_rec.fetches = 0;
      display_fb_note(kFbA);
      GpuTarget* t = target();
      t->vram_protected = 1;  // as the Windows wrapper would have left it
      // A pixel's byte address is kFbA + (row x 512 + column) x 4.
      const u32 at = kFbA + (c.row * 512 + c.col) * 4;
      const std::string where =
          std::string(write ? "write" : "read") + " row " + std::to_string(c.row) + ", column " + std::to_string(c.col);
      EXPECT_EQ(vram_fault_at(guest_ptr(at), write, 0), c.inside) << where;
      EXPECT_EQ(g_rec.fetches, c.inside ? 1 : 0) << where;
      EXPECT_EQ(t->vram_protected, c.inside ? 0 : 1) << where;
      // Each pass clears the flag it set by hand before the table is cleared again.
      t->vram_protected = 0;
    }
  }
}

TEST_F(GpuFront, FaultOnAPageSharedWithAnUnprotectedTargetReadsTheProtectedOneBack) {
  // Mend: the unprotected target, found first, answered "handled" with nothing
  // opened, and the access faulted again for ever.
  const u32 fb_b = kFbA + 0x44000;  // its protected range shares pages with the first one's
  display_fb_note(kFbA);
  display_fb_note(fb_b);
  GpuTarget* a = target();
  framebuffer(fb_b, 512, kZ, 512);
  GpuTarget* b = target();
  ASSERT_NE(a, b);
  b->vram_protected = 1;
  // The fault must be answered by the protected target even though the unprotected one also
  // contains the address.
  EXPECT_TRUE(vram_fault_at(guest_ptr(kFbA + 0x50000), true, 0));
  EXPECT_EQ(g_rec.fetches, 1) << "the protected target was read back";
  EXPECT_FALSE(b->vram_protected);
  EXPECT_TRUE(b->guest_wrote);
  EXPECT_FALSE(a->guest_wrote);
}

#ifdef _WIN32
TEST_F(GpuFront, FaultOnAClosedPageOfAnUnprotectedTargetIsPassedOn) {
  // "Handled" for an unprotected target only when the page is open by now:
  // otherwise the access would fault again for ever.
  display_fb_note(kFbA);
  target();
  // A page closed by hand under an unprotected target: the handler has nothing to read back and
  // must pass the fault on.
  ASSERT_TRUE(vram_protect(kFbA, 4096, true));
  EXPECT_FALSE(vram_fault_at(guest_ptr(kFbA + 8), true, 0));
  ASSERT_TRUE(vram_protect(kFbA, 4096, false));
  EXPECT_TRUE(vram_fault_at(guest_ptr(kFbA + 8), true, 0)) << "open again: the access succeeds";
  EXPECT_EQ(g_rec.fetches, 0);
}
#endif

#ifdef _WIN32
TEST_F(GpuFront, GameReadOfAProtectedFrameSeesTheGpuFrame) {
  // A plain read of a protected frame buffer must fault, so that the handler
  // reads the GPU's frame back before the read completes.
  static const bool installed = (vram_fault_install(), true);
  ASSERT_TRUE(installed);
  display_fb_note(kFbA);
  GpuTarget* t = target();
  // The first pixel and the last shown pixel, (479, 271).
  for (u32 offset : {0u, 4u * (271u * 512u + 479u)}) {
    ASSERT_FALSE(t->vram_protected) << offset;
    // Zeroing the native pixel makes a read that returns the fetch colour proof that the GPU frame
    // was read back first.
    memset(guest_ptr(kFbA + offset), 0, 4);  // the native frame's pixel, not the GPU's
    // Advancing four frames and presenting lets the present close the buffer's pages again.
    g_frame += 4;
    gpu_frame_target(kFbA, 3);
    ASSERT_TRUE(t->vram_protected) << offset;
    const int before = g_rec.fetches;
    // A volatile read so the access really touches the closed page and faults.
    const volatile u32* px = reinterpret_cast<const volatile u32*>(guest_ptr(kFbA + offset));
    EXPECT_EQ(*px, g_rec.fetch_color) << offset;
    EXPECT_EQ(g_rec.fetches, before + 1) << offset;
    EXPECT_FALSE(t->vram_protected) << offset;
    EXPECT_TRUE(t->guest_read) << offset;
  }
}
#endif

TEST_F(GpuFront, FaultInsideTheHandlerOnTheSameThreadIsPassedOn) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  t->vram_protected = 1;
  // A re-entrant fault would come from inside the read-back; simulate it from a
  // back-end call made while the handler runs on this thread.
  static bool inner = true;
  static const u8* addr = nullptr;
  addr = guest_ptr(kFbA + 8);
  struct Hook {
    // Called by the front end during the read-back. A second fault on this thread at that moment
    // must return false instead of waiting on the read-back it is inside.
    static int down(u32) {
      inner = vram_fault_at(addr, true, 0);
      return 0;
    }
  };
  GpuOps ops = kRecordingGpu;
  ops.native_down = Hook::down;
  g_ops = &ops;
  EXPECT_TRUE(vram_fault_at(addr, true, 0));
  EXPECT_FALSE(inner);
  // The recording table is put back because ops points at a local that is about to go.
  g_ops = &kRecordingGpu;
}

// --- draw submission ---

TEST_F(GpuFront, PixelMasks) {
  // Each row gives a pixel mask and the colour and stencil write masks drawn. Whole masked bytes
  // clear channel bits (1 red, 2 green, 4 blue, 8 alpha): 0x00FF0000 masks blue, giving 15 - 4 =
  // 11. A masked alpha nibble leaves the low stencil nibble writable, 0x0F. A partly masked colour
  // byte is refused.
  struct Case {
    u32 mask;
    bool drawn;
    s32 wmask, swmask;
  } cases[] = {{0, true, 15, 255}, {0x00FFFFFF, true, 8, 255}, {0x0000FF80, false, 0, 0}, {0xF0000000, true, 7, 0x0F},
               {0x000000FF, true, 14, 255}, {0x00FF0000, true, 11, 255}};
  for (const Case& c : cases) {
    clear_targets();
    GpuTarget* t = target();
    g_rec.draws.clear();
    g_raster.pixel_mask = c.mask;
    auto v = sprite(0, 0, 8, 8);
    RasterBatch b = batch(PRIM_SPRITES, v);
    EXPECT_EQ(gpu_submit_prim(b, t), c.drawn) << std::hex << c.mask;
    if (!c.drawn) {
      // A refused draw leaves the target dirty and counts the write-mask reason once.
      EXPECT_TRUE(t->dirty);
      EXPECT_EQ(g_fallbacks[FB_WRITE_MASK], 1u);
      continue;
    }
    ASSERT_EQ(g_rec.draws.size(), 1u);
    EXPECT_EQ(g_rec.draws[0].state.wmask, c.wmask) << std::hex << c.mask;
    EXPECT_EQ(g_rec.draws[0].state.swmask, c.swmask) << std::hex << c.mask;
  }
}

TEST_F(GpuFront, BlendRows) {
  // Each row gives blend factors S and D, the equation, the two fixed colours put in registers
  // 0xE0 and 0xE1, and whether dual-source blending is available. It expects either the fallback
  // reason counted or the factors and fixed colours the back end received.
  struct Case {
    u32 S, D, eq, fa, fb;
    bool dual;
    int reason;  // 0: drawn
    s32 src, dst;
    u32 fix_a, fix_b;
  } cases[] = {
      {2, 3, 0, 0x111111, 0x222222, true, 0, 2, 3, 0x222222, 0},
      {10, 10, 0, 0x333333, 0x333333, true, 0, 10, 10, 0x333333, 0},
      {10, 10, 0, 0x111111, 0x222222, true, 0, 11, 10, 0x222222, 0x111111},
      {10, 2, 0, 0x111111, 0x222222, true, 0, 10, 2, 0x111111, 0},
      {6, 6, 0, 0x111111, 0x222222, false, FB_DUAL_SOURCE, 0, 0, 0, 0},
      {6, 6, 0, 0x111111, 0x222222, true, 0, 12, 12, 0x222222, 0},
      {7, 3, 0, 0x111111, 0x222222, false, 0, 13, 3, 0x222222, 0},
      {6, 3, 0, 0x111111, 0x222222, false, 0, 12, 3, 0x222222, 0},
      {6, 0, 0, 0x111111, 0x222222, false, 0, 6, 0, 0x222222, 0},
      {12, 7, 0, 0x111111, 0x222222, true, 0, 10, 13, 0x111111, 0},
      {2, 7, 0, 0x111111, 0x222222, false, FB_DUAL_SOURCE, 0, 0, 0, 0},
      {2, 3, 5, 0, 0, true, FB_BLEND_ABS, 0, 0, 0, 0},
      {8, 3, 0, 0, 0, true, FB_DOUBLE_DST, 0, 0, 0, 0},
      {2, 9, 0, 0, 0, true, FB_DOUBLE_DST, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    clear_targets();
    // Fallback counters are cleared for each row, so the expected reason is counted exactly once.
    memset(g_fallbacks, 0, sizeof g_fallbacks);
    GpuTarget* t = target();
    g_rec.draws.clear();
    g_gpu_dual = c.dual;
    g_raster.blend = 1;
    g_raster.bsrc = c.S;
    g_raster.bdst = c.D;
    g_raster.beq = c.eq;
    g_ge_state.reg[0xE0] = c.fa;
    g_ge_state.reg[0xE1] = c.fb;
    auto v = sprite(0, 0, 8, 8);
    RasterBatch b = batch(PRIM_SPRITES, v);
    const bool drawn = gpu_submit_prim(b, t);
    const std::string row = std::to_string(c.S) + "/" + std::to_string(c.D) + " eq " + std::to_string(c.eq);
    EXPECT_EQ(drawn, c.reason == 0) << row;
    if (c.reason) {
      EXPECT_EQ(g_fallbacks[c.reason], 1u) << row;
      continue;
    }
    const DrawState& s = g_rec.draws.at(0).state;
    EXPECT_EQ(s.src, c.src) << row;
    EXPECT_EQ(s.dst, c.dst) << row;
    EXPECT_EQ(s.fix_a, c.fix_a) << row;
    EXPECT_EQ(s.fix_b, c.fix_b) << row;
  }
}

TEST_F(GpuFront, AlphaTestRefusedOnlyWithoutShaderSupport) {
  // Each row gives shader alpha-test support, the alpha function and the clear bits. Only function
  // 4 without shader support is refused; function 1 or a clear with bits 0x301 is drawn.
  struct Case {
    bool atest_gpu;
    u32 afunc, clear;
    bool drawn;
  } cases[] = {{true, 4, 0, true}, {false, 4, 0, false}, {false, 1, 0, true}, {false, 4, 0x301, true}};
  for (const Case& c : cases) {
    clear_targets();
    memset(g_fallbacks, 0, sizeof g_fallbacks);
    GpuTarget* t = target();
    g_gpu_atest = c.atest_gpu;
    g_raster.atest = 1;
    g_raster.afunc = c.afunc;
    g_raster.clear = c.clear;
    auto v = sprite(0, 0, 8, 8);
    RasterBatch b = batch(PRIM_SPRITES, v);
    EXPECT_EQ(gpu_submit_prim(b, t), c.drawn);
    EXPECT_EQ(g_fallbacks[FB_ALPHA_TEST], c.drawn ? 0u : 1u);
  }
  EXPECT_STREQ(kFallbackNames[FB_ALPHA_TEST], "teste alfa");
}

TEST_F(GpuFront, StencilCover) {
  GpuTarget* t = target();
  // A stencil clear with one alpha over sprites covering the whole target.
  g_raster.clear = 1 | 0x200;
  std::vector<RasterVertex> cover = {vtx(0, 0, 0, 0, 0x80000000), vtx(300, 272, 0, 0, 0x80000000),
                                     vtx(300, 0, 0, 0, 0x80000000), vtx(480, 272, 0, 0, 0x80000000)};
  RasterBatch cb = batch(PRIM_SPRITES, cover);
  ASSERT_TRUE(gpu_submit_prim(cb, t));
  EXPECT_TRUE(t->st_covered);
  EXPECT_EQ(t->st_cover_w, 480);
  EXPECT_EQ(t->st_cover_h, 272);
  // The stencil reference the back end got is the clear colour's alpha.
  EXPECT_EQ(g_rec.draws.back().state.sref, 0x80);
  g_raster.clear = 0;
  g_raster.stest = 1;
  // Stencil test with function 3 and a full mask: drawn while the cleared value is known to cover
  // the draw.
  g_raster.sfunc = 3;
  g_raster.smask = 0xFF;
  auto v = sprite(10, 10, 20, 20);
  RasterBatch b = batch(PRIM_SPRITES, v);
  EXPECT_TRUE(gpu_submit_prim(b, t)) << "equal test inside the covered area";
  g_raster.stest = 0;
  EXPECT_TRUE(gpu_submit_prim(b, t));
  EXPECT_FALSE(t->st_covered) << "a draw without the stencil test may change the alpha";
  g_raster.stest = 1;
  // Once the coverage is lost, the same stencil test can only be refused, counting the stencil
  // reason.
  EXPECT_FALSE(gpu_submit_prim(b, t));
  EXPECT_EQ(g_fallbacks[FB_STENCIL], 1u);
}

TEST_F(GpuFront, StencilTestOnlyInsideTheCoveredArea) {
  GpuTarget* t = target();
  // An inclusive scissor of 0..239 x 0..135 limits the clear to 240 x 136.
  scissor(0, 0, 239, 135);  // the clear covers 240 x 136
  g_raster.clear = 1 | 0x200;
  std::vector<RasterVertex> cover = {vtx(0, 0, 0, 0, 0x80000000), vtx(240, 136, 0, 0, 0x80000000)};
  RasterBatch cb = batch(PRIM_SPRITES, cover);
  ASSERT_TRUE(gpu_submit_prim(cb, t));
  ASSERT_TRUE(t->st_covered);
  EXPECT_EQ(t->st_cover_w, 240);
  EXPECT_EQ(t->st_cover_h, 136);
  g_raster.clear = 0;
  g_raster.stest = 1;
  g_raster.sfunc = 3;
  g_raster.smask = 0xFF;
  struct Case {
    int x2, y2;
    bool drawn;
  } cases[] = {{239, 135, true}, {240, 135, false}, {239, 136, false}};
  auto v = sprite(10, 10, 20, 20);
  for (const Case& c : cases) {
    scissor(0, 0, c.x2, c.y2);
    RasterBatch b = batch(PRIM_SPRITES, v);
    EXPECT_EQ(gpu_submit_prim(b, t), c.drawn) << c.x2 << "," << c.y2;
  }
}

TEST_F(GpuFront, SwappedSpriteAxesInThroughMode) {
  GpuTarget* t = target();
  // Through mode with the second corner left of and below the first. The sprite is drawn from (60,
  // 50) to (100, 90).
  std::vector<RasterVertex> v = {vtx(100, 50, 0, 0), vtx(60, 90, 40, 20)};
  RasterBatch b = batch(PRIM_SPRITES, v);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  const std::vector<GpuVertex>& out = g_rec.draws.at(0).verts;
  // Each sprite becomes two triangles, six vertices.
  ASSERT_EQ(out.size(), 6u);
  // du/dy = 40 / 40 = 1, dv/dx = 20 / -40 = -0.5: u follows y, v follows x.
  EXPECT_EQ(out[0].x, 60);
  EXPECT_EQ(out[0].y, 50);
  EXPECT_FLOAT_EQ(out[0].u, 0);   // top-left: oy = 0
  EXPECT_FLOAT_EQ(out[0].v, 20);  // ox = -40
  EXPECT_FLOAT_EQ(out[4].u, 40);  // bottom-right (100, 90): oy = 40
  EXPECT_FLOAT_EQ(out[4].v, 0);
}

TEST_F(GpuFront, SpriteAxesStayOutsideThroughMode) {
  GpuTarget* t = target();
  std::vector<RasterVertex> v = {vtx(100, 50, 0, 0), vtx(60, 90, 40, 20)};
  // The same vertices outside through mode, where u follows x and v follows y.
  RasterBatch b = batch(PRIM_SPRITES, v, false);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  const std::vector<GpuVertex>& out = g_rec.draws.at(0).verts;
  ASSERT_EQ(out.size(), 6u);
  // du/dx = 40 / -40 = -1, dv/dy = 20 / 40 = 0.5: u follows x, v follows y.
  EXPECT_EQ(out[0].x, 60);
  EXPECT_EQ(out[0].y, 50);
  EXPECT_FLOAT_EQ(out[0].u, 40);  // top-left: ox = -40
  EXPECT_FLOAT_EQ(out[0].v, 0);   // oy = 0
  EXPECT_FLOAT_EQ(out[4].u, 0);   // bottom-right (100, 90): ox = 0
  EXPECT_FLOAT_EQ(out[4].v, 20);  // oy = 40
}

TEST_F(GpuFront, StripAtlasRectangle) {
  struct Case {
    float umax;
    bool atlas;
  } cases[] = {{64, true}, {64.5f, false}};
  for (const Case& c : cases) {
    clear_targets();
    gpu_tex_cache_clear();
    GpuTarget* t = target();
    g_rec.draws.clear();
    g_raster.textured = 1;
    // tpsm 3 with 256-byte rows, i.e. 4 bytes per texel at 64 texels.
    g_raster.tpsm = 3;
    g_raster.tw = g_raster.th = 64;
    g_raster.tbw = 64;
    g_raster.trow_bytes = 256;
    g_raster.taddr = 0x08400000;
    g_raster.tdata = guest_ptr(0x08400000);
    g_raster.troom = 0x100000;
    std::vector<RasterVertex> v = {vtx(10, 10, 0, 0), vtx(74, 10, c.umax, 0), vtx(10, 74, 0, 64),
                                   vtx(74, 74, c.umax, 64)};
    RasterBatch b = batch(PRIM_TRIANGLE_STRIP, v, false);
    ASSERT_TRUE(gpu_submit_prim(b, t));
    const DrawState& s = g_rec.draws.at(0).state;
    EXPECT_EQ(s.atlas, c.atlas ? 1 : 0) << c.umax;
    if (c.atlas) {
      EXPECT_EQ(s.uvr[2], 64.0f);
    }
  }
}

TEST_F(GpuFront, LineAndPointQuads) {
  GpuTarget* t = target();
  std::vector<RasterVertex> line = {vtx(0, 0), vtx(3, 1)};
  RasterBatch b = batch(PRIM_LINES, line);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  const std::vector<GpuVertex>& q = g_rec.draws.at(0).verts;
  // A line from (0, 0) to (3, 1) takes three steps. Each step is one six-vertex quad at x = 0, 1,
  // 2; the end point is not drawn.
  ASSERT_EQ(q.size(), 18u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(q[i * 6].x, (float)i);
  std::vector<RasterVertex> point = {vtx(5, 6)};
  RasterBatch p = batch(PRIM_POINTS, point);
  ASSERT_TRUE(gpu_submit_prim(p, t));
  // A point becomes one quad.
  EXPECT_EQ(g_rec.draws.at(1).verts.size(), 6u);
}

TEST_F(GpuFront, LineColoursFollowTheShadingMode) {
  // A flat line takes its last vertex's colour, as the software rasterizer draws
  // it; a smooth one starts from the first vertex's colour.
  GpuTarget* t = target();
  const u32 first = 0xFF0000FF, last = 0xFF00FF00;
  for (u8 flat : {1, 0}) {
    std::vector<RasterVertex> line = {vtx(0, 0, 0, 0, first), vtx(4, 0, 0, 0, last)};
    RasterBatch b{PRIM_LINES, 2, line.data(), flat, 1};
    g_rec.draws.clear();
    ASSERT_TRUE(gpu_submit_prim(b, t));
    const std::vector<GpuVertex>& q = g_rec.draws.at(0).verts;
    // A four-pixel line gives four quads of six vertices.
    ASSERT_EQ(q.size(), 24u) << "flat " << (int)flat;
    EXPECT_EQ(q.front().color, flat ? last : first) << "flat " << (int)flat;
    if (flat) {
      for (const GpuVertex& v : q) EXPECT_EQ(v.color, last);
    }
  }
}

// Every vertex of a flat triangle takes the colour of that triangle's last
// vertex: the third of each three, the newest of a strip (its odd triangles
// drawn with the first two swapped) or of a fan. Smooth triangles keep each
// vertex's own colour. The software rasterizer fills the same flat triangles
// with the same colours.
TEST_F(GpuFront, FlatTrianglesTakeTheLastVertexsColour) {
  const u32 c[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00};
  struct Case {
    const char* name;
    s32 type;
    std::vector<RasterVertex> v;
    // A strip's odd triangles are submitted with their first two vertices swapped, e.g. {2, 1, 3}.
    // For a strip or fan the newest vertex is always the flat colour source.
    std::vector<std::array<int, 3>> tris;  // each triangle's vertices in the order submitted
    std::vector<int> flat;                 // each triangle's colour source
  };
  const Case cases[] = {
      {"triangles", PRIM_TRIANGLES,
       {vtx(10, 10, 0, 0, c[0]), vtx(90, 10, 0, 0, c[1]), vtx(10, 90, 0, 0, c[2]), vtx(110, 10, 0, 0, c[3]),
        vtx(190, 10, 0, 0, c[4]), vtx(110, 90, 0, 0, c[5])},
       {{0, 1, 2}, {3, 4, 5}}, {2, 5}},
      {"strip", PRIM_TRIANGLE_STRIP,
       {vtx(10, 10, 0, 0, c[0]), vtx(90, 10, 0, 0, c[1]), vtx(10, 90, 0, 0, c[2]), vtx(90, 90, 0, 0, c[3]),
        vtx(10, 170, 0, 0, c[4])},
       {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}, {2, 3, 4}},
      {"fan", PRIM_TRIANGLE_FAN,
       {vtx(100, 100, 0, 0, c[0]), vtx(180, 100, 0, 0, c[1]), vtx(180, 180, 0, 0, c[2]), vtx(100, 180, 0, 0, c[3]),
        vtx(20, 180, 0, 0, c[4])},
       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {2, 3, 4}},
  };
  // Existing comment applies; the software rasterizer setup below reads these registers.
  g_ge_state.reg[0x9D] = 512;  // the software rasterizer's frame buffer: 8888 at kFbA, rows of 512
  g_ge_state.reg[0x9F] = 512;
  g_ge_state.reg[0xD2] = 3;
  // Loads the software rasterizer's state from the registers above before any raster_batch call.
  raster_setup_state(false);
  GpuTarget* t = target();
  for (const Case& k : cases)
    for (u8 flat : {1, 0}) {
      SCOPED_TRACE(std::string(k.name) + (flat ? ", flat" : ", smooth"));
      std::vector<RasterVertex> v = k.v;
      RasterBatch b{k.type, (s32)v.size(), v.data(), flat, 1};
      g_rec.draws.clear();
      ASSERT_TRUE(gpu_submit_prim(b, t));
      const std::vector<GpuVertex>& q = g_rec.draws.at(0).verts;
      ASSERT_EQ(q.size(), 3 * k.tris.size());
      for (size_t i = 0; i < k.tris.size(); i++)
        for (int j = 0; j < 3; j++) {
          const RasterVertex& want = v[k.tris[i][j]];
          EXPECT_EQ(q[3 * i + j].x, want.x) << "triangle " << i << " vertex " << j;
          EXPECT_EQ(q[3 * i + j].y, want.y) << "triangle " << i << " vertex " << j;
          EXPECT_EQ(q[3 * i + j].color, flat ? v[k.flat[i]].color : want.color) << "triangle " << i << " vertex " << j;
        }
      if (!flat) continue;
      // Clears the 272 software-drawn rows so each centre pixel read later comes from this batch
      // only.
      memset(guest_ptr(kFbA), 0, 512 * 272 * 4);
      raster_batch(b);
      for (size_t i = 0; i < k.tris.size(); i++) {
        // The centre of the triangle, well inside it.
        int x = 0, y = 0;
        // The integer mean of the three corners gives a pixel well inside each triangle to compare
        // with the GPU colour.
        for (int j : k.tris[i]) x += (int)v[j].x, y += (int)v[j].y;
        x /= 3, y /= 3;
        u32 px = 0;
        memcpy(&px, guest_ptr(kFbA + 4 * (y * 512 + x)), 4);
        EXPECT_EQ(px, q[3 * i].color) << "software pixel (" << x << ", " << y << ") of triangle " << i;
      }
    }
}

TEST_F(GpuFront, LinesStopAtTheTargetsLastColumnAndRow) {
  display_fb_note(kFbA);
  GpuTarget* t = target();  // 480 x 272
  // A scissor far past the target, so only the target's 480 x 272 bounds clip the lines.
  scissor(0, 0, 1023, 1023);
  std::vector<RasterVertex> line = {vtx(470, 100), vtx(490, 100), vtx(100, 265), vtx(100, 280)};
  RasterBatch b = batch(PRIM_LINES, line);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  float right = 0, bottom = 0;
  for (const GpuVertex& v : g_rec.draws.at(0).verts) {
    right = std::max(right, v.x);
    bottom = std::max(bottom, v.y);
  }
  // The rightmost quad edge at 480 covers column 479 and no further; likewise 272 for rows.
  EXPECT_EQ(right, 480.0f) << "the last quad covers column 479";
  EXPECT_EQ(bottom, 272.0f) << "the last quad covers row 271";
}

TEST_F(GpuFront, HugeLineEmitsOnlyStepsInsideTheScissor) {
  // Mend: the step count came from the raw coordinates (billions of quads).
  GpuTarget* t = target();
  // A 100 x 100 scissor and a line spanning 6e9 pixels. At most 110 quads may come out, all within
  // x 0..100.
  scissor(0, 0, 99, 99);
  std::vector<RasterVertex> line = {vtx(-3e9f, 50), vtx(3e9f, 50)};
  RasterBatch b = batch(PRIM_LINES, line, false);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  const std::vector<GpuVertex>& q = g_rec.draws.at(0).verts;
  EXPECT_LE(q.size(), 6u * 110);
  for (const GpuVertex& v : q) {
    EXPECT_GE(v.x, 0);
    EXPECT_LE(v.x, 100);
  }
  // A short line inside the scissor keeps every step.
  std::vector<RasterVertex> small = {vtx(10, 10), vtx(20, 10)};
  RasterBatch s = batch(PRIM_LINES, small);
  ASSERT_TRUE(gpu_submit_prim(s, t));
  // Ten one-pixel steps give ten quads of six vertices.
  EXPECT_EQ(g_rec.draws.back().verts.size(), 60u);
}

// The pixels covered by the quads one line sends to the target, one quad each.
PixelSet line_quad_pixels(GpuTarget* t, float x0, float y0, float x1, float y1) {
  g_rec.draws.clear();
  std::vector<RasterVertex> line = {vtx(x0, y0), vtx(x1, y1)};
  RasterBatch b = batch(PRIM_LINES, line);
  EXPECT_TRUE(gpu_submit_prim(b, t));
  PixelSet covered;
  size_t quads = 0;
  for (const RecordedDraw& d : g_rec.draws)
    for (size_t q = 0; q + 6 <= d.verts.size(); q += 6, quads++) covered.insert({(int)d.verts[q].x, (int)d.verts[q].y});
  EXPECT_EQ(quads, covered.size()) << "one quad a pixel";
  return covered;
}

// The same table of far, tiny and non-finite lines as the software rasterizer's:
// each draw returns, and a line that crosses the screen covers the pixels of the
// same line clipped to it, one quad each.
TEST_F(GpuFront, FarTinyAndNonFiniteLinesDrawTheirPartOnScreen) {
  GpuTarget* t = target();
  expect_far_lines_drawn([t](float x0, float y0, float x1, float y1) { return line_quad_pixels(t, x0, y0, x1, y1); });
}

// Ends beyond 1e19: the quads follow the line's own steps, as the software lines do.
TEST_F(GpuFront, LinesWithEndsBeyondFloatPixelPrecisionKeepTheirSteps) {
  GpuTarget* t = target();
  expect_huge_lines_drawn([t](float x0, float y0, float x1, float y1) { return line_quad_pixels(t, x0, y0, x1, y1); });
}

TEST_F(GpuFront, CulledTrianglesStayInTheRecordedListWithInterpolation) {
  // fps_mode 1 turns interpolation on, so submitted vertices are also recorded for the target's
  // slot.
  GpuTarget* t = target();
  g_gfx.fps_mode = 1;
  // Emptying the slot's recording lets this draw be recorded.
  interp_target_rec(t->slot).clear();  // a new frame: the upload's taint is gone
  g_cull_mode = 1;  // drops positive area
  std::vector<RasterVertex> v = {vtx(0, 0), vtx(10, 0), vtx(0, 10),   // positive: culled
                                 vtx(0, 0), vtx(0, 10), vtx(10, 0)};  // negative: drawn
  RasterBatch b = batch(PRIM_TRIANGLES, v, false);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  // Only the negative-area triangle reaches the back end, but the recording keeps both, and
  // g_gpu_culled lists the culled triangle's index, 0.
  EXPECT_EQ(g_rec.draws.at(0).verts.size(), 3u);
  ASSERT_NE(interp_find_rec(t->slot), nullptr);
  EXPECT_EQ(interp_find_rec(t->slot)->verts.size(), 6u) << "the recording keeps the culled triangle";
  ASSERT_EQ(g_gpu_culled.size(), 1u);
  EXPECT_EQ(g_gpu_culled[0], 0u);
  g_gfx.fps_mode = 0;
  ASSERT_TRUE(gpu_submit_prim(b, t));
  // With interpolation off the culled triangle is left out of the submitted vertices.
  EXPECT_EQ(g_gpu_verts_all.size(), 3u) << "without interpolation a culled triangle is dropped";
  g_cull_mode = 0;
}

// A quad given as a strip or a fan faces one way: every triangle of it is
// drawn or every one culled, the strip's odd triangles included.
TEST_F(GpuFront, StripAndFanTrianglesOfAQuadShareTheirFacingForCulling) {
  struct Case {
    s32 type;
    std::vector<RasterVertex> v;
  };
  const Case quads[] = {
      {PRIM_TRIANGLE_STRIP, {vtx(0, 0), vtx(10, 0), vtx(0, 10), vtx(10, 10), vtx(0, 20), vtx(10, 20)}},
      {PRIM_TRIANGLE_FAN, {vtx(0, 0), vtx(10, 0), vtx(10, 10), vtx(0, 10)}},
  };
  for (const Case& q : quads) {
    // The first triangle's signed area decides the facing of all of them.
    const RasterVertex &a = q.v[0], &b = q.v[1], &c = q.v[2];
    const bool positive = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
    // Each vertex after the first two adds one triangle, so n vertices give 3 x (n - 2) drawn
    // vertices.
    const size_t all = 3 * (q.v.size() - 2);
    for (int mode : {0, 1, 2}) {
      GpuTarget* t = target();
      g_rec.draws.clear();
      // Each mode is tried on the same quad. Mode 0 culls nothing.
      g_cull_mode = mode;  // 1 drops positive areas, 2 negative ones
      std::vector<RasterVertex> v = q.v;
      RasterBatch batch_of_quad = batch(q.type, v, false);
      gpu_submit_prim(batch_of_quad, t);
      size_t drawn = 0;
      for (const RecordedDraw& d : g_rec.draws) drawn += d.verts.size();
      // Culled only when the mode drops the facing of the first triangle; every other triangle
      // follows it.
      const bool culled = mode != 0 && positive == (mode == 1);
      EXPECT_EQ(drawn, culled ? 0 : all) << "type " << q.type << ", cull mode " << mode;
    }
  }
  g_cull_mode = 0;
}

TEST_F(GpuFront, SpriteCoverTest) {
  // An inclusive full-screen scissor, 0..479 x 0..271.
  ScissorRect full{0, 0, 479, 271};
  std::vector<RasterVertex> halves = {vtx(0, 0), vtx(240, 272), vtx(240, 0), vtx(480, 272)};
  RasterBatch b = batch(PRIM_SPRITES, halves);
  EXPECT_TRUE(sprite_cover_test(b, full, 480, 272));
  // The first sprite ends at x 239, leaving column 239 uncovered.
  std::vector<RasterVertex> gap = {vtx(0, 0), vtx(239, 272), vtx(240, 0), vtx(480, 272)};
  RasterBatch g = batch(PRIM_SPRITES, gap);
  EXPECT_FALSE(sprite_cover_test(g, full, 480, 272));
  // A scissor one pixel short on any side is not the whole target, so even full sprites do not
  // count as cover.
  for (const ScissorRect& short_of : {ScissorRect{1, 0, 479, 271}, ScissorRect{0, 1, 479, 271},
                                      ScissorRect{0, 0, 478, 271}, ScissorRect{0, 0, 479, 270}})
    EXPECT_FALSE(sprite_cover_test(b, short_of, 480, 272)) << short_of.x1 << "," << short_of.y1 << " to "
                                                             << short_of.x2 << "," << short_of.y2;
  // Mend: guest floats far outside the int range were converted unchecked.
  std::vector<RasterVertex> huge = {vtx(-3e9f, -3e9f), vtx(3e9f, 3e9f)};
  // Coordinates beyond the int range still cover the target.
  EXPECT_TRUE(sprite_cover_test(batch(PRIM_SPRITES, huge), full, 480, 272));
  std::vector<RasterVertex> nan = {vtx(NAN, 0), vtx(480, 272)};
  // A NaN coordinate counts as covering nothing.
  EXPECT_FALSE(sprite_cover_test(batch(PRIM_SPRITES, nan), full, 480, 272)) << "covers nothing";
  std::vector<RasterVertex> strips;
  // 64 sprites, each 7.5 pixels wide, together cover 0 to 480.
  for (int i = 0; i < 64; i++) strips.insert(strips.end(), {vtx(7.5f * (float)i, 0), vtx(7.5f * (float)(i + 1), 272)});
  EXPECT_TRUE(sprite_cover_test(batch(PRIM_SPRITES, strips), full, 480, 272)) << "64 sprites are examined";
  strips.insert(strips.end(), {vtx(0, 0), vtx(8, 8)});
  // Only the first 64 sprites are examined, so a 65th leaves the test false.
  EXPECT_FALSE(sprite_cover_test(batch(PRIM_SPRITES, strips), full, 480, 272)) << "65 are not";
}

// --- texture cache ---

TEST(GpuTexBudget, Rows) {
  // The rows fit two fifths of the argument in MB, rounded down, held between 384 and 1536, with 0
  // giving the most. 2048 gives 819, 963 gives 385, 3839 gives 1535.
  EXPECT_EQ(gpu_tex_budget_for(2048), 819ull << 20);
  EXPECT_EQ(gpu_tex_budget_for(8192), 1536ull << 20);
  EXPECT_EQ(gpu_tex_budget_for(512), 384ull << 20);
  EXPECT_EQ(gpu_tex_budget_for(0), 1536ull << 20);
  EXPECT_EQ(gpu_tex_budget_for(962), 384ull << 20);  // 3848 < 3849
  EXPECT_EQ(gpu_tex_budget_for(963), 385ull << 20);
  EXPECT_EQ(gpu_tex_budget_for(3839), 1535ull << 20);  // 15356 is not above 15356
  EXPECT_EQ(gpu_tex_budget_for(3840), 1536ull << 20);
}

TEST(GpuTexStats, BackEndCreationSumsAreHandedOverAsTheirGrowth) {
  // Takes and discards the totals earlier tests left, so the next take sees only this case's
  // growth.
  gpu_tex_stats_take();  // what earlier tests left
  // Totals are in microseconds and are handed over in milliseconds: 2000 becomes 2.0.
  gpu_add_total(g_gpu_us_tex_alloc, 2000);
  gpu_add_total(g_gpu_us_tex_upload, 5000);
  TexStats s = gpu_tex_stats_take();
  EXPECT_DOUBLE_EQ(s.memory_ms, 2.0);
  EXPECT_DOUBLE_EQ(s.copy_ms, 5.0);
  // A second take without new time reports zero growth.
  s = gpu_tex_stats_take();
  EXPECT_DOUBLE_EQ(s.memory_ms, 0.0);
  EXPECT_DOUBLE_EQ(s.copy_ms, 0.0);
  // A total reset below the last hand-over counts from zero, so 1500 is handed over whole as 1.5
  // ms.
  g_gpu_us_tex_upload = 1500;  // started again below the last hand-over
  s = gpu_tex_stats_take();
  EXPECT_DOUBLE_EQ(s.copy_ms, 1.5) << "never negative";
}

TEST_F(GpuFront, StatisticsLineCarriesThePngFigures) {
  // The process-wide PNG counters are saved and restored afterwards so later cases see them
  // unchanged.
  const uint64_t loaded = g_tex.loaded.load(), failed = g_tex.failed.load(), discarded = g_tex.discarded.load();
  g_tex.loaded = 7;
  g_tex.failed = 3;
  g_tex.discarded = 5;
  gpu_front_settings().debug = true;
  g_frame = 1200;  // the statistics line every 600 frames
  // With debug on, presenting at frame 1200 writes the statistics line to stderr, where it is
  // captured.
  const std::string line = capture_stderr([] { gpu_frame_target(kFbA, 3); });
  EXPECT_NE(line.find("PNG: fila 0, prontas 0, lidas 7, falhas 3, descartadas 5]\n"), std::string::npos) << line;
  g_tex.loaded = loaded;
  g_tex.failed = failed;
  g_tex.discarded = discarded;
}

// Adds texture() to the fixture. It sets a w x h texture at addr with rows of w texels, 1 byte for
// tpsm 5 and 4 bytes for the others, and 16 MB of room.
struct GpuTexCache : GpuFront {
  void texture(u32 addr, u32 tpsm, u32 w, u32 h) {
    g_raster.textured = 1;
    g_raster.tpsm = tpsm;
    g_raster.tw = w;
    g_raster.th = h;
    g_raster.tbw = w;
    g_raster.trow_bytes = tpsm == 5 ? w : w * 4;
    g_raster.tbits = tpsm == 5 ? 8 : 32;
    g_raster.taddr = addr;
    g_raster.tdata = guest_ptr(addr);
    g_raster.troom = 0x01000000;
  }
};

TEST_F(GpuTexCache, FontAtlasCheckSurvivesHugeTextureCoordinates) {
  // Mend: the glyph rectangles converted guest floats to int unchecked.
  set_test_mods({{"EnhancedTextures", true}});
  gfx_switches_forget();
  ASSERT_TRUE(hdfont_enabled());
  GpuTarget* t = target();
  texture(0x08400000, 4, 64, 64);
  // Alpha rises by 0x11 per entry over white: entry 0 is 0x00FFFFFF, entry 15 is 0xFFFFFFFF.
  for (u32 i = 0; i < 16; i++) g_raster.palette[i] = i * 0x11000000u + 0xFFFFFF;  // the font's white ramp
  // The glyph check receives coordinates out of int range and NaN, and the draw must still
  // succeed.
  for (float u : {-3e9f, 3e9f, NAN}) {
    std::vector<RasterVertex> v = {vtx(0, 0, u, 0), vtx(8, 8, 8, 8)};
    RasterBatch b = batch(PRIM_SPRITES, v);
    EXPECT_TRUE(gpu_submit_prim(b, t)) << u;
  }
  // Switches are reset and forgotten again so later cases see no mod.
  set_test_mods({});
  gfx_switches_forget();
}

TEST_F(GpuTexCache, RenderTargetAsHighAsTheTextureIsSampled) {
  framebuffer(kFbA, 512, kZ, 512);
  GpuTarget* src = target();
  // kFbA is not shown here, so it is offscreen and 512 rows high.
  ASSERT_EQ(src->h, 512) << "off-screen, its rows end inside video memory";
  framebuffer(0x04180000, 64, 0x041C0000, 64);
  GpuTarget* t = target();
  // The texture address is kFbA, so the draw samples the first target rather than guest memory.
  texture(kFbA, 3, 512, 512);
  auto v = sprite(0, 0, 8, 8);
  RasterBatch b = batch(PRIM_SPRITES, v);
  ASSERT_TRUE(gpu_submit_prim(b, t));
  const DrawState& s = g_rec.draws.back().state;
  // The back end gets the source target's slot with the kTexIsTarget bit set, and the 512 sampled
  // rows as its height.
  EXPECT_EQ(s.tex, (u32)src->slot | kTexIsTarget);
  EXPECT_EQ(s.tex_h, 512);
}

// Every palette entry a format can use is in the key: an 8-bit texture whose
// palette changes only above entry 15 is a new texture too.
TEST_F(GpuTexCache, PaletteHashesAreInTheKey) {
  struct Case {
    // Format 5 may use entries up to 255 and format 4 entries up to 15. Changing any usable entry
    // must give a second cache entry.
    u32 tpsm, entry;
  } cases[] = {{5, 0}, {5, 200}, {4, 0}, {4, 15}};
  for (const Case& c : cases) {
    gpu_tex_cache_clear();
    texture(0x08400000, c.tpsm, 16, 16);
    g_raster.palette[c.entry] = 0xFF0000FF;
    const u32 a = gpu_tex_resolve(false);
    g_raster.palette[c.entry] = 0xFF00FF00;
    const u32 b = gpu_tex_resolve(false);
    EXPECT_NE(a, b) << "format " << c.tpsm << " entry " << c.entry;
    EXPECT_EQ(g_gpu_tex.size(), 2u) << "format " << c.tpsm << " entry " << c.entry;
  }
}

TEST_F(GpuTexCache, StampsRehashLargeMainMemoryTexturesOncePerFrame) {
  // 256 x 256 x 4 bytes in main memory are hashed at most once a frame.
  texture(0x08400000, 3, 256, 256);  // 256 KB in main memory
  const u32 first = gpu_tex_resolve(false);
  EXPECT_EQ(gpu_tex_resolve(false), first);
  // A changed texel inside the same frame is not seen.
  guest_ptr(0x08400000)[5] = 1;
  EXPECT_EQ(gpu_tex_resolve(false), first) << "same frame: the stamp holds";
  g_frame++;
  const u32 second = gpu_tex_resolve(false);
  EXPECT_NE(second, first) << "the next frame re-hashes and uploads again";
  // The re-hash frees the stale texture.
  EXPECT_EQ(g_rec.freed_tex.back(), first);
  g_frame++;
  // The bytes did not change in the next frame, so the new hash hits the second entry.
  EXPECT_EQ(gpu_tex_resolve(false), second) << "unchanged bytes are reused";
}

TEST_F(GpuTexCache, TexturesUpTo1024TexelsAreDrawnLargerOnesRefusedWithReason9) {
  struct Case {
    u32 w, h;
    bool drawn;
  } cases[] = {{1024, 1024, true}, {1024, 16, true}, {16, 1024, true}, {600, 513, true},
               {1025, 16, false}, {16, 1025, false}};
  for (const Case& c : cases) {
    clear_targets();  // a refused draw leaves its target for the software renderer
    gpu_tex_cache_clear();
    g_rec.created.clear();
    memset(g_fallbacks, 0, sizeof g_fallbacks);
    GpuTarget* t = target();
    texture(0x08400000, 3, c.w, c.h);
    auto v = sprite(0, 0, 8, 8);
    RasterBatch b = batch(PRIM_SPRITES, v);
    EXPECT_EQ(gpu_submit_prim(b, t), c.drawn) << c.w << " x " << c.h;
    EXPECT_EQ(g_fallbacks[FB_TEXTURE_BIG], c.drawn ? 0u : 1u) << c.w << " x " << c.h;
    EXPECT_EQ(g_rec.created.size(), c.drawn ? 1u : 0u) << c.w << " x " << c.h;
  }
}

TEST_F(GpuTexCache, UnusedTexturesGoAfterThreeHundredFrames) {
  // Last used at frame 100. At 400 it has gone 300 frames unused and is kept; at 401 it is freed.
  g_frame = 100;
  texture(0x08400000, 3, 16, 16);
  const u32 id = gpu_tex_resolve(false);
  g_frame = 400;
  gpu_tex_release_unused();
  EXPECT_TRUE(g_rec.freed_tex.empty()) << "300 frames unused: kept";
  g_frame = 401;
  gpu_tex_release_unused();
  EXPECT_EQ(g_rec.freed_tex, std::vector<u32>{id});
}

TEST_F(GpuTexCache, EvictionOrderSparesTheCurrentFrame) {
  // The budget fits exactly three 64 x 64 x 4-byte textures, 49152 bytes.
  g_gpu_tex_budget = 3 * 64 * 64 * 4;
  for (int i = 0; i < 3; i++) {
    g_frame = 10 + i;
    texture(0x08400000 + i * 0x10000, 3, 64, 64);
    gpu_tex_resolve(false);
  }
  g_frame = 20;
  texture(0x08400000, 3, 64, 64);
  // Reusing the frame-10 texture at frame 20 leaves the frame-11 one, id 2, as the least recently
  // used.
  gpu_tex_resolve(false);  // the oldest is used again
  texture(0x08500000, 3, 64, 64);
  gpu_tex_resolve(false);
  ASSERT_EQ(g_rec.freed_tex.size(), 1u);
  EXPECT_EQ(g_rec.freed_tex[0], 2u) << "the least recently used entry goes first";
  // Everything used in this frame: nothing can go, the total may exceed the budget.
  texture(0x08600000, 3, 64, 64);
  gpu_tex_resolve(false);
  texture(0x08700000, 3, 64, 64);
  gpu_tex_resolve(false);
  // Textures used in the current frame are never evicted, so the total may exceed the budget.
  EXPECT_GT(g_gpu_tex_bytes, g_gpu_tex_budget);
}

TEST_F(GpuTexCache, ReplacementsWithoutUsesGoFirst) {
  TexReplImg img;
  img.width = img.height = 8;
  img.pixels.assign(64, 0);
  // Key 1 is uploaded and kept in use.
  const u32 used = gpu_tex_upload_replacement(1, -1, false, img);
  g_frame++;
  const u32 unused = gpu_tex_upload_replacement(2, -1, false, img);
  // Key 2 is released with no remaining uses, so the eviction below takes it alone.
  gpu_tex_release(unused, 0);
  // Asking for key 1 again returns the same texture rather than a new upload.
  EXPECT_EQ(gpu_tex_upload_replacement(1, -1, false, img), used) << "shared by key";
  gpu_tex_evict_replacements(0);
  ASSERT_EQ(g_rec.freed_tex.size(), 1u);
  EXPECT_EQ(g_rec.freed_tex[0], unused);
}

TEST_F(GpuTexCache, CreationFailureEvictsHalfAndRetriesOnce) {
  texture(0x08400000, 3, 64, 64);
  // One creation failure: half the cache is evicted and the single retry succeeds, giving a
  // non-zero id.
  g_rec.tex_fail_left = 1;
  EXPECT_NE(gpu_tex_resolve(false), 0u);
  g_frame++;
  texture(0x08410000, 3, 64, 64);
  // Two failures make the retry fail too. The draw is refused with FB_TEXTURE, and the case
  // expects one creation failure counted.
  g_rec.tex_fail_left = 2;
  GpuTarget* t = target();
  auto v = sprite(0, 0, 8, 8);
  RasterBatch b = batch(PRIM_SPRITES, v);
  EXPECT_FALSE(gpu_submit_prim(b, t));
  EXPECT_EQ(g_fallbacks[FB_TEXTURE], 1u);
  EXPECT_EQ(gpu_tex_counters().create_failures, 1u);
}

// One png_save call as recorded: path, size and a copy of the pixels.
struct SavedPng {
  std::wstring path;
  u32 w = 0, h = 0;
  std::vector<u32> pixels;
};
// Global because the png_save hook is a lambda without captures.
std::vector<SavedPng> g_saved_pngs;

struct GpuTexRawDump : GpuTexCache {
  // Copied when the fixture is built, before SetUp replaces g_tex_io; TearDown puts it back.
  TexIo real_io = g_tex_io;
  void SetUp() override {
    GpuTexCache::SetUp();
    // An empty dump folder for each case, so files() counts only this case's output.
    remove_host_tree("rawdump");
    std::filesystem::create_directories("rawdump");
    gpu_front_settings().raw_dump_dir = "rawdump";
    g_saved_pngs.clear();
    // PNG writes are recorded instead of written, so the folder only gets the .bin, .txt and .clut
    // files.
    g_tex_io.png_save = [](const std::wstring& path, uint32_t w, uint32_t h, const uint32_t* px) {
      g_saved_pngs.push_back({path, w, h, {px, px + (size_t)w * h}});
      return true;
    };
  }
  void TearDown() override {
    g_tex_io = real_io;
    GpuTexCache::TearDown();
  }
  // Counts regular files directly in the dump folder.
  static size_t files() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("rawdump")) n += e.is_regular_file();
    return n;
  }
};

TEST_F(GpuTexRawDump, MainMemoryTextureWritesBytesDescriptionPaletteAndPicture) {
  const u32 words[8] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 1, 2, 3, 4};
  memcpy(guest_ptr(0x08400000), words, sizeof words);
  texture(0x08400000, 3, 4, 2);
  // The value 0x00FF03 shows up as clutmode=00ff03 in the description file, and 16 palette bytes
  // as clutbytes=16.
  g_ge_state.reg[0xC5] = 0x00FF03;
  g_ge_state.clut_len = 16;
  for (int i = 0; i < 16; i++) g_ge_state.clut[i] = (u8)(0xA0 + i);
  gpu_tex_resolve(false);

  char name[64];
  // Names follow raw_<address>_<format>_<w>x<h>_<row length>_<swizzle>_<hash of the texture
  // bytes>.
  snprintf(name, sizeof name, "rawdump/raw_08400000_3_4x2_4_0_%08x", (u32)tex_hash(words, sizeof words));
  const std::string base = name;
  EXPECT_EQ(read_host_file(base + ".bin"), std::string((const char*)words, sizeof words));
  EXPECT_EQ(read_host_file(base + ".txt"),
            "addr=08400000 psm=3 w=4 h=2 bw=4 swz=0 bytes=32 clutmode=00ff03 clutbytes=16\n");
  EXPECT_EQ(read_host_file(base + ".clut"), std::string((const char*)g_ge_state.clut, 16));
  ASSERT_EQ(g_saved_pngs.size(), 1u);
  EXPECT_EQ(tex_utf8(g_saved_pngs[0].path), base + ".png");
  EXPECT_EQ(g_saved_pngs[0].w, 4u);
  EXPECT_EQ(g_saved_pngs[0].h, 2u);
  EXPECT_EQ(g_saved_pngs[0].pixels, std::vector<u32>(words, words + 8)) << "format 3 words are the RGBA pixels";
  // Three files on disk, because the PNG went to the recorder.
  EXPECT_EQ(files(), 3u);

  // A cache hit dumps nothing more.
  gpu_tex_resolve(false);
  EXPECT_EQ(g_saved_pngs.size(), 1u) << "a hit writes nothing";
}

TEST_F(GpuTexRawDump, NothingForVideoMemoryOrWithoutFolder) {
  // A video-memory texture is not dumped even with a folder set.
  texture(0x04100000, 3, 4, 2);
  gpu_tex_resolve(false);
  // With no folder set, main-memory textures are not dumped either.
  gpu_front_settings().raw_dump_dir.clear();
  texture(0x08400000, 3, 4, 2);
  gpu_tex_resolve(false);
  EXPECT_EQ(files(), 0u);
  EXPECT_TRUE(g_saved_pngs.empty());
}

TEST_F(GpuTexRawDump, MissingFolderIsSkipped) {
  // The folder does not exist. The dump is skipped, and the upload still happens.
  gpu_front_settings().raw_dump_dir = "rawdump/not_there";
  texture(0x08400000, 3, 4, 2);
  EXPECT_NE(gpu_tex_resolve(false), 0u) << "the texture is still uploaded";
  EXPECT_EQ(files(), 0u);
}

TEST_F(GpuTexCache, UsageMarksListTheLastThreeFrames) {
  // Used at frames 996 to 999. Only the last three, 997 to 999, are listed, so the 0x08400000
  // texture is left out.
  const u32 frames[4] = {996, 997, 998, 999};  // the current frame is 999: 997..999 count
  for (int i = 0; i < 4; i++) {
    g_frame = frames[i];
    texture(0x08400000 + 0x1000 * i, 3, 8, 4);
    gpu_tex_resolve(false);
  }
  // Finds the cache entry for an address, throwing if none exists.
  auto entry = [](u32 addr) -> GpuTexEntry& {
    for (auto& [k, e] : g_gpu_tex)
      if (k.taddr == addr) return e;
    throw std::runtime_error("no entry");
  };
  // Pending, scaled and replacement-key entries each get their own description in the listing.
  entry(0x08401000).pending = 1;
  entry(0x08402000).kind = 1;
  entry(0x08403000).repl_key = 0xCAFE0001;
  const std::string log = capture_stderr([] { tex_usage_marks(3); });
  // The failure count shown covers the whole run, so the expected text reads the current counter.
  const std::string failures = std::to_string(gpu_tex_counters().create_failures);  // counted over the run
  EXPECT_EQ(log,
            "[marca-graf] #3 texturas usadas nos 3 ultimos quadros: 3 (cache da GPU: 4 texturas, 0 MB; falhas de "
            "criacao " + failures + "; PNGs na fila 0, lidos 0, falhos 0)\n"
            "[marca-graf] #3   tex hash=00000000 8x4 psm=3 endereco=08401000 SUBSTITUTA CARREGANDO (mostrando a "
            "original)\n"
            "[marca-graf] #3   tex hash=00000000 8x4 psm=3 endereco=08402000 ampliada (Scale2x)\n"
            "[marca-graf] #3   tex hash=cafe0001 8x4 psm=3 endereco=08403000 com hash (pacote de texturas pode "
            "substituir)\n");
}

TEST_F(GpuTexCache, UsageMarksListAtMostSeventyInKeyOrder) {
  // 75 textures resolved in descending address order.
  for (int i = 74; i >= 0; i--) {
    texture(0x08400000 + 0x100 * (u32)i, 3, 8, 4);
    gpu_tex_resolve(false);
  }
  const std::string log = capture_stderr([] { tex_usage_marks(1); });
  EXPECT_NE(log.find("nos 3 ultimos quadros: 75 (cache da GPU: 75 texturas"), std::string::npos);
  // One header line and 70 texture lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 71);
  EXPECT_NE(log.find("endereco=08400000 sem hash (textura de GPU/render-to-texture ou sem pacote)\n"),
            std::string::npos);
  // In ascending key order the 70th address is 0x08400000 + 69 x 0x100 = 0x08404500; 0x08404600
  // would be the 71st.
  EXPECT_NE(log.find("endereco=08404500"), std::string::npos) << "the 70th address in key order";
  EXPECT_EQ(log.find("endereco=08404600"), std::string::npos);
}

// --- routing ---

TEST_F(GpuFront, RefusedDrawOnProtectedTargetReadsBackFirst) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  t->vram_protected = 1;
  // A partial colour byte in the mask forces the software path.
  g_raster.pixel_mask = 0x80;  // refused: partial colour byte
  g_raster.fb = guest_ptr(kFbA);
  auto v = sprite(0, 0, 0, 0);  // empty: the software rasterizer draws nothing
  RasterBatch b = batch(PRIM_SPRITES, v);
  // Before the software rasterizer writes the protected buffer, the route fetches the GPU frame
  // into it and opens it, and marks the target dirty.
  gpu_route_batch(b);
  EXPECT_FALSE(t->vram_protected);
  EXPECT_EQ(g_rec.fetches, 1);
  EXPECT_TRUE(t->dirty);
  // The next frame step re-makes the dirty target and presents it.
  g_frame++;
  const size_t remade = g_rec.resynced.size();
  // The next present re-makes the dirty target from video memory and shows it.
  EXPECT_EQ(gpu_frame_target(kFbA, 3), t->slot);
  EXPECT_EQ(g_rec.resynced.size(), remade + 1);
}

TEST_F(GpuFront, TextureReadFromProtectedMemoryReadsBack) {
  display_fb_note(kFbA);
  GpuTarget* t = target();
  t->vram_protected = 1;
  // A main-memory texture does not touch the protected display target.
  gpu_texture_read_guard(0x08400000, 4096);
  EXPECT_TRUE(t->vram_protected) << "main memory";
  // A texture address inside the target reads it back and marks it read, even with a length of 0.
  gpu_texture_read_guard(kFbA + 0x10000, 0);
  EXPECT_FALSE(t->vram_protected);
  EXPECT_TRUE(t->guest_read);
}

TEST_F(GpuFront, TextureReadGuardCoversTheTexturesBytes) {
  // A texture ending right at a protected target leaves it alone; one byte later it reads it back.
  constexpr u32 kFb = 0x04088000;
  struct Case {
    // Each row gives a texture's layout and the byte span it reads. For blocks of 4 x 4 texels, a
    // 16-texel row length and 17 rows give 4 x 5 blocks.
    u32 tpsm, swizzled, th, bytes;  // bytes: the texture's span worked out by hand
  } cases[] = {
      {3, 0, 17, 17 * 64},       // th x 64-byte rows
      {3, 1, 9, 2 * 512},        // (th + 7) / 8 x 512-byte swizzled rows
      {8, 0, 17, 4 * 5 * 8},     // tbw / 4 x (th + 3) / 4 blocks of 8 bytes
      {9, 0, 17, 4 * 5 * 16},    // of 16 bytes
      {10, 0, 16, 4 * 4 * 16},
  };
  for (const Case& c : cases)
    for (u32 into : {0u, 1u}) {
      clear_targets();
      g_shown_fbs.clear();
      display_fb_note(kFb);
      framebuffer(kFb, 512, kZ, 512);
      GpuTarget* t = target();
      t->vram_protected = 1;
      // Format 0 leaves the draw to the software rasterizer, so only the texture guard can read
      // the target back.
      g_raster.fb_format = 0;  // drawn by the software rasterizer alone
      g_raster.fb = guest_ptr(kFb);
      g_raster.textured = 1;
      g_raster.tpsm = c.tpsm;
      g_raster.tswizzle = (u8)c.swizzled;
      g_raster.th = c.th;
      g_raster.tw = g_raster.tbw = 16;
      g_raster.trow_bytes = 64;
      g_raster.tswz_row = 512;
      // With into 0 the texture's last byte is the one just before kFb. With into 1 it is kFb's
      // first byte, so the target is read back.
      g_raster.taddr = kFb - c.bytes + into;
      g_raster.tdata = guest_ptr(g_raster.taddr);
      auto v = sprite(0, 0, 0, 0);
      RasterBatch b = batch(PRIM_SPRITES, v);
      gpu_route_batch(b);
      EXPECT_EQ(t->vram_protected == 0, into == 1) << c.tpsm << " " << c.swizzled << " " << c.th;
    }
}

TEST_F(GpuFront, RendererSwitchLogsAndClears) {
  gpu_on = false;
  // Switching the renderer on by call, then off, must also switch gpu_on off again.
  gpu_renderer_enable(true);
  display_fb_note(kFbA);
  target();
  // Turning it off drops the targets and the read-back frame, and presenting then gives no target,
  // -1.
  gpu_renderer_enable(false);
  EXPECT_FALSE(gpu_on);
  EXPECT_FALSE(g_disp_targets[0].active);
  EXPECT_EQ(gpu_readback_frame(), nullptr);
  EXPECT_EQ(gpu_frame_target(kFbA, 3), -1);
}

}  // namespace
