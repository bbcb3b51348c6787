// The frame step on a fake window: the picture it shows, the loading-screen
// black-out, frame buffers and pokes outside the committed memory; on the
// fake pacing clock, the idle cursor and the fast-forward rhythm.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../audio/fake_ffmpeg.h"
#include "../audio/psmf_mux.h"
#include "fake_clock.h"
#include "audio/mpeg_hd.h"
#include "ge/gpu_front.h"
#include "ge/gpu_targets.h"
#include "gpu/gpu.h"
#include "host/ctl_channel.h"
#include "host/frame_stats.h"
#include "host/frame_step.h"
#include "host/gfx_settings.h"
#include "host/gpu_present.h"
#include "host/hotkeys.h"
#include "host_test_util.h"
#include "host/picture.h"
#include "host/window_state.h"
#include "launcher/overlay_scene.h"
#include "launcher/overlay_state.h"
#include "raster/raster_shared.h"
#include "runtime/fake_guest.h"
#include "support/fake_gpu.h"
#include "textures/tex_service.h"

namespace {

int g_paints = 0;

struct Step : ::testing::Test {
  static void SetUpTestSuite() {
    // Read once, at the first step of the process.
    set_env("NO_PACE", "1");
    set_env("SNAP_FRAME", "900000");
    set_env("HM_POKE", "1000:8800000:77,1001:2000000:1,1002:9FFFFFF:5");
  }
  void SetUp() override {
    use_fake_guest_memory();
    memset(guest_ptr(0x04000000), 0, kVramSize);
    ctl_reset(nullptr);
    frame_step_reset();
    g_frame_window = FrameWindow{};
    g_frame_window.paint = [] { g_paints++; };
    g_paints = 0;
    g_window_exists = true;
    g_displayed_fb = DisplayedFb{};
  }
  void TearDown() override {
    g_window_exists = false;
    g_frame_window = FrameWindow{};
  }
  void corner_light(u32 fb) {
    for (int y = 200; y < 210; y++)
      for (int x = 400; x < 410; x++) guest_write32(fb + (y * 512 + x) * 4, 0xFFFFFFFF);
  }
};

TEST_F(Step, NothingIsShownBeforeTheGameSetsAFrameBuffer) {
  const u64 f = g_frame;
  display_present();
  EXPECT_EQ(g_frame, f + 1);
  EXPECT_EQ(g_pulse_frame.load(), f + 1);
  EXPECT_EQ(g_paints, 0);
}

TEST_F(Step, ShowsTheConvertedFrame) {
  guest_write16(0x04000000 + (3 * 512 + 5) * 2, 0x001F);  // 5551 red at 5,3
  guest_write16(0x04000000 + (100 * 512 + 300) * 2, 0x03E0);
  display_set_framebuf(0x04000000, 512, 1);
  display_present();
  EXPECT_EQ(g_paints, 1);
  ASSERT_EQ(g_shown.width, kPicW);
  ASSERT_EQ(g_shown.height, kPicH);
  EXPECT_EQ(g_shown.pixels[3 * kPicW + 5], 0xFF0000u);
  EXPECT_EQ(g_shown.pixels[100 * kPicW + 300], 0x00FF00u);
  EXPECT_EQ(g_loading_frames, 0u);  // a lit sample outside the corner
}

// A render stand-in that finishes at once: one opaque red canvas pixel at (40, 40).
void instant_render(Cena) {
  SceneCanvases& c = scene_canvases();
  c.back.assign((size_t)kOverlayW * kOverlayH, 0);
  c.back[(size_t)40 * kOverlayW + 40] = 0xFF0000FF;
  c.render_state.store(2);
}

TEST_F(Step, SoftwarePictureCarriesTheOverlay) {
  overlay_scene_reset();
  overlay_state_reset();
  void (*const real_launch)(Cena) = g_cena_launch;
  g_cena_launch = instant_render;
  display_set_framebuf(0x04000000, 512, 3);
  overlay_corner_panel(g_frame + 1, 0, L"Panel", {});
  display_present();
  EXPECT_EQ(g_shown.pixels[10 * kPicW + 10], 0u) << "the render is taken at the next step";
  overlay_corner_panel(g_frame + 1, 0, L"Panel", {});
  display_present();
  EXPECT_EQ(g_shown.pixels[10 * kPicW + 10], 0xFF0000u);
  EXPECT_EQ(g_shown.pixels[10 * kPicW + 11], 0u);
  g_cena_launch = real_launch;
  overlay_scene_reset();
  overlay_state_reset();
}

// The GPU path with the displayed buffer's target in slot 3; shots read the
// back-end's target (the fake answers read_w x read_h pixels, each 1).
struct GpuShot : Step {
  void SetUp() override {
    Step::SetUp();
    fake_gpu_install();
    g_gfx.renderer = 1;
    gpu_on = true;
    settings = gpu_front_settings();
    gpu_front_settings().skip_native = false;  // no page protection without the fault handler
  }
  void TearDown() override {
    g_disp_targets[0] = GpuTarget{};
    g_shown_fbs.clear();
    gpu_front_settings() = settings;
    gpu_on = false;
    res_scale = 1;
    g_gfx.renderer = 0;
    g_ops = nullptr;
    Step::TearDown();
  }
  static void display_target(int scale) {
    res_scale = scale;
    display_fb_note(0x04000000);
    GpuTarget& t = g_disp_targets[0];
    t.active = 1;
    t.fb = 0x04000000;
    t.stride = 512;
    t.scale = (u32)scale;
    t.slot = 3;
    t.w = 480;
    t.h = 272;
    display_set_framebuf(0x04000000, 512, 3);
  }
  GpuFrontSettings settings;
};

TEST_F(GpuShot, ShotsAndMarksTakeTheTargetAtItsFullSize) {
  // Mend: shots took a 480 x 272 reduction and marks reported that size at 4x.
  g_fake_gpu.read_w = 1920;
  g_fake_gpu.read_h = 1088;
  display_target(4);
  g_frame = 900000 - 1;  // the step's frame is a snapshot frame
  display_present();
  EXPECT_EQ(g_shown.width, 1920);
  EXPECT_EQ(g_shown.height, 1088);
  EXPECT_EQ(g_shown.pixels.at((size_t)1087 * 1920 + 1919), 0x010000u) << "red and blue exchanged";
  int w = 0, h = 0;
  presented_picture_size(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1088);
}

TEST_F(GpuShot, ShotCarriesTheOverlay) {
  // The overlay is drawn by the back-end apart from the target: the shot blends it in.
  overlay_scene_reset();
  overlay_state_reset();
  void (*const real_launch)(Cena) = g_cena_launch;
  g_cena_launch = instant_render;
  g_fake_gpu.read_w = 1920;
  g_fake_gpu.read_h = 1088;
  display_target(4);
  g_frame = 900000 - 2;
  overlay_corner_panel(g_frame + 1, 0, L"Panel", {});
  display_present();
  overlay_corner_panel(g_frame + 1, 0, L"Panel", {});
  display_present();  // the snapshot frame, the render taken
  ASSERT_EQ(g_shown.width, 1920);
  EXPECT_EQ(g_shown.pixels.at((size_t)40 * 1920 + 40), 0xFF0000u);
  EXPECT_EQ(g_shown.pixels.at((size_t)40 * 1920 + 41), 0x010000u);
  g_cena_launch = real_launch;
  overlay_scene_reset();
  overlay_state_reset();
}

// A fake replacement movie of three pictures playing, its first picture shown;
// movie_end() stops it.
HdMovieSource g_real_movie_source;
void movie_start() {
  use_fake_ffmpeg();
  std::filesystem::create_directories("shot_movie");
  {
    std::ofstream f("shot_movie/intro.h264", std::ios::binary);
    f.put((char)0xAB);  // bytes before the first delimiter are never decoded
    for (int i = 0; i < 3; i++) {
      const std::vector<uint8_t> u = psmf::fake_unit((uint8_t)(100 + i));
      f.write(reinterpret_cast<const char*>(u.data()), (std::streamsize)u.size());
    }
  }
  g_real_movie_source = g_hd_movie_source;
  g_hd_movie_source.files = [] { return std::vector<std::wstring>{L"intro.h264"}; };
  g_hd_movie_source.host_path = [](const std::wstring&) { return std::filesystem::path("shot_movie/intro.h264"); };
  mpeg_on_file_open_with(777, [](const std::string& path, uint32_t* sector) {
    *sector = 777;
    return path == "PSP_GAME/USRDIR/movie/intro.pmf";
  });
  testing::internal::CaptureStderr();
  mpeg_start_hd_decode();
  for (int i = 0; i < 5000 && mpeg_hd_queued() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mpeg_hd_advance();
  mpeg_hd_advance();  // the first picture was held
}
void movie_end() {
  mpeg_hd_stop();
  testing::internal::GetCapturedStderr();
  g_hd_movie_source = g_real_movie_source;
  ffmpeg_use_for_test(nullptr);
}

// A movie replacement playing: the shot is its picture, not the target's.
TEST_F(GpuShot, ShotTakesThePlayingHdMovieFrame) {
  movie_start();
  HdFrame movie;
  ASSERT_TRUE(mpeg_hd_frame(&movie));
  display_target(1);
  g_frame = 900000 - 1;
  display_present();
  EXPECT_EQ(g_shown.width, kHdWidth);
  EXPECT_EQ(g_shown.height, kHdHeight);
  EXPECT_EQ(g_shown.pixels.at(0), movie.pixels[0]);
  EXPECT_NE(movie.pixels[0], 1u) << "the target's pixel differs";
  movie_end();
}

// Each new movie picture is presented once; a step without one shows it again.
TEST_F(GpuShot, EachNewMoviePictureIsPresented) {
  movie_start();
  HdFrame movie;
  ASSERT_TRUE(mpeg_hd_frame(&movie));
  display_target(1);
  gpu_present_forget();  // a renderer of its own, that has shown no movie yet
  g_frame = 10;
  display_present();
  EXPECT_EQ(g_fake_gpu.present_pixels, 1);
  display_present();
  EXPECT_EQ(g_fake_gpu.present_pixels, 1) << "the same picture";
  EXPECT_EQ(g_fake_gpu.presents_again, 1);
  const u32 first = movie.number;
  // Bounded: the decoder has the last picture queued within five seconds.
  for (int i = 0; i < 5000 && mpeg_hd_queued() < 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mpeg_hd_advance();  // the game decoded its next picture
  ASSERT_TRUE(mpeg_hd_frame(&movie));
  ASSERT_NE(movie.number, first) << "no next picture was decoded";
  display_present();
  EXPECT_EQ(g_fake_gpu.present_pixels, 2) << "a new picture was not presented";
  EXPECT_EQ(g_fake_gpu.presents, 0) << "the game's own frame stays hidden under the movie";
  movie_end();
}

// The overlay image is sent when it changes and again to a restarted renderer
// (a new back-end starts without it).
TEST_F(GpuShot, OverlayIsSentOnChangesAndToEveryNewRenderer) {
  display_target(1);
  perf_reset();
  g_frame = 10;
  g_fps_overlay = true;
  display_present();
  EXPECT_EQ(g_fake_gpu.overlays, 1) << "the FPS box";
  display_present();
  EXPECT_EQ(g_fake_gpu.overlays, 1) << "unchanged";
  g_renderer_starts++;
  display_present();
  EXPECT_EQ(g_fake_gpu.overlays, 2) << "the restarted renderer did not get the overlay";
  g_fps_overlay = false;
  display_present();
  EXPECT_EQ(g_fake_gpu.overlays, 3) << "the box switched off";
  display_present();
  EXPECT_EQ(g_fake_gpu.overlays, 3);
}

TEST_F(Step, TwelfthLoadingFrameIsShownBlack) {
  corner_light(0x04000000);
  display_set_framebuf(0x04000000, 512, 3);
  for (int i = 1; i <= 11; i++) {
    display_present();
    EXPECT_EQ(g_shown.pixels[200 * kPicW + 400], 0xFFFFFFu) << i;
  }
  display_present();
  EXPECT_EQ(g_loading_frames, 12u);
  EXPECT_EQ(g_shown.pixels[200 * kPicW + 400], 0u);
  guest_write32(0x04000000, 0xFFFFFFFF);  // one lit sample elsewhere ends it
  display_present();
  EXPECT_EQ(g_loading_frames, 0u);
  EXPECT_EQ(g_shown.pixels[200 * kPicW + 400], 0xFFFFFFu);
}

TEST_F(Step, LoadingBlackOutCoversTheScaledFrame) {
  corner_light(0x04000000);
  display_set_framebuf(0x04000000, 512, 3);
  res_set_scale(2);
  ScaledFrame& rec = g_scaled_frames[0];
  rec = ScaledFrame{0x04000000, 512, 0x04088000, 512, 2, 0, {}, {}};
  scaled_frame_alloc(rec);  // a copy of the native frame: it agrees and is shown
  for (int i = 1; i <= 11; i++) {
    display_present();
    ASSERT_EQ(g_shown.width, 2 * kPicW) << i;
    EXPECT_EQ(g_shown.pixels[(size_t)400 * 2 * kPicW + 800], 0xFFFFFFu) << i;
  }
  display_present();
  EXPECT_EQ(g_loading_frames, 12u);
  ASSERT_EQ(g_shown.width, 2 * kPicW);
  EXPECT_EQ(std::count(g_shown.pixels.begin(), g_shown.pixels.end(), 0u), (long)g_shown.pixels.size());
  res_set_scale(1);
}

TEST_F(Step, FrameRateKeyCyclesThirtySixtyAndHundredTwenty) {
  const int saved = g_gfx.fps_mode;
  g_gfx.fps_mode = 0;
  const struct {
    int mode;
    const char* notice;
  } presses[] = {{1, "Frame rate: 60 FPS"}, {2, "Frame rate: 120 FPS"}, {0, "Frame rate: 30 FPS"},
                 {1, "Frame rate: 60 FPS"}};
  for (const auto& p : presses) {
    g_fps_cycle_request = true;
    display_present();
    EXPECT_EQ(g_gfx.fps_mode, p.mode) << p.notice;
    EXPECT_EQ(g_last_toast, p.notice);
  }
  g_gfx.fps_mode = saved;
}

TEST_F(Step, TextureSwitchWithoutThePackChangesNothing) {
  const int switches = g_tex_calls.pack_switches.load();
  g_tex_switch_request = true;
  testing::internal::CaptureStderr();
  display_present();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_last_toast, "Textures: no enhanced pack installed");
  EXPECT_EQ(g_tex_calls.pack_switches.load(), switches) << "no cache is cleared";
  EXPECT_NE(err.find("[tex] F5: nenhum pacote de texturas ampliadas instalado; nada mudou\n"), std::string::npos);
}

TEST_F(Step, SlowFrameSaysWhetherTheWindowHadTheFocus) {
  perf_reset();
  display_present();  // the first step starts the clock
  for (bool focused : {true, false}) {
    g_window_focused = focused;
    g_window_pump = [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); };
    testing::internal::CaptureStderr();
    display_present();
    const std::string err = testing::internal::GetCapturedStderr();
    g_window_pump = nullptr;
    EXPECT_NE(err.find("[perf] quadro lento"), std::string::npos) << err;
    EXPECT_EQ(err.find(", janela sem foco)") != std::string::npos, !focused) << err;
  }
  g_window_focused = true;
}

// --- on the fake pacing clock: the idle cursor and fast-forward ---

struct Clocked : Step {
  void SetUp() override {
    Step::SetUp();
    fake_clock_install();
  }
  void TearDown() override {
    g_ff_speed = 1;
    g_cursor_hidden = false;
    fake_clock_remove();
    Step::TearDown();
  }
};

TEST_F(Clocked, IdleCursorHidesAfterThreeSecondsWithAPadAndFiveWithout) {
  const struct {
    bool pad;
    double still_ms;
    bool due;
  } cases[] = {{true, 2999, false}, {true, 3000, true}, {false, 4999, false}, {false, 5000, true}};
  unsigned long long moves = 0;
  for (const auto& c : cases) {
    EXPECT_FALSE(cursor_idle_due(++moves, c.pad)) << "a move starts the idle spell";
    EXPECT_FALSE(g_cursor_hidden);
    g_clock.now += ms_ticks(c.still_ms);
    EXPECT_EQ(cursor_idle_due(moves, c.pad), c.due) << "pad " << c.pad << ", still " << c.still_ms << " ms";
    if (!c.due) continue;
    g_cursor_hidden = true;  // the window hid it
    g_clock.now += ms_ticks(1000);
    EXPECT_FALSE(cursor_idle_due(moves, c.pad)) << "hidden once per idle spell";
  }
  EXPECT_FALSE(cursor_idle_due(++moves, false));
  EXPECT_FALSE(g_cursor_hidden) << "a move shows it again";
}

// At 4x the steps follow a grid of 1/240 s: a step that comes late (by less
// than 0.1 s) does not wait, and the next deadline follows from its deadline,
// not from the time it came; after a longer pause the grid starts from now.
TEST_F(Clocked, FastForwardStepAfterALateOneWaitsForTheGrid) {
  const int64_t period = kFreq / 240;
  const struct {
    double late_ms;
    bool from_deadline;
  } cases[] = {{2, true}, {150, false}};
  for (const auto& c : cases) {
    frame_step_reset();
    g_ff_speed = 4;
    testing::internal::CaptureStderr();  // the slow-frame lines of the jumps
    const int64_t start = g_clock.now;
    display_present();  // the first deadline: one period from now
    EXPECT_EQ(g_clock.now.load(), start) << "nothing to wait for yet";
    const int64_t came = start + period + ms_ticks(c.late_ms);
    g_clock.now = came;
    display_present();
    EXPECT_EQ(g_clock.now.load(), came) << "a late step does not wait, late " << c.late_ms;
    display_present();  // at once: waits for the next deadline
    testing::internal::GetCapturedStderr();
    const int64_t next = (c.from_deadline ? start + period : came) + period;
    EXPECT_GE(g_clock.now.load(), next) << "late " << c.late_ms;
    EXPECT_LT(g_clock.now.load(), next + ms_ticks(0.1)) << "late " << c.late_ms;
  }
}

// --- window requests: device loss, exclusive fullscreen, renderer choice ---

std::vector<int> g_switches;     // renderers the step switched to
int g_switch_lands_on = -1;      // the renderer a switch ends on (-1: the one asked for)
int g_saved_renderer = -99;      // the last "renderizador" written to the settings
int g_exclusive_applies = 0;

struct Requests : Step {
  GfxHost saved_host = g_gfx_host;
  void SetUp() override {
    Step::SetUp();
    g_switches.clear();
    g_switch_lands_on = -1;
    g_saved_renderer = -99;
    g_exclusive_applies = 0;
    g_frame_window.renderer_switch = [](int r) {
      g_switches.push_back(r);
      g_gfx.renderer = g_switch_lands_on >= 0 ? g_switch_lands_on : r;
    };
    g_frame_window.exclusive_apply = [] { g_exclusive_applies++; };
    g_gfx_host.ini_write = [](const char* key, int v) {
      if (std::string(key) == "renderizador") g_saved_renderer = v;
    };
    set_pending_renderer(-1);
    renderer_request = -1;
    g_last_toast.clear();
  }
  void TearDown() override {
    g_gfx_host = saved_host;
    set_pending_renderer(-1);
    g_gfx.renderer = 0;
    g_exclusive_active = false;
    g_window_mode = 0;
    Step::TearDown();
  }
};

TEST_F(Requests, DeviceLossRestartsTheRendererThenGivesUpForTheMinute) {
  g_gfx.renderer = 1;
  testing::internal::CaptureStderr();
  for (int loss = 1; loss <= 3; loss++) {
    g_gpu_lost.store(1);
    display_present();
    EXPECT_EQ(g_gpu_lost.load(), 0) << loss;
    EXPECT_EQ(g_switches, std::vector<int>(loss, 1)) << "the same renderer again, loss " << loss;
    EXPECT_EQ(g_last_toast, "GPU reset: renderer restarted") << loss;
    EXPECT_EQ(g_saved_renderer, -99) << "a restart on the same renderer changes no setting";
  }
  g_gpu_lost.store(1);
  display_present();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_switches.back(), 0) << "the fourth loss in a minute: software";
  EXPECT_EQ(g_gfx.renderer, 0);
  EXPECT_EQ(g_last_toast, "GPU kept failing: using software rendering");
  EXPECT_EQ(g_saved_renderer, 1) << "the settings keep the renderer chosen, for the next start";
  EXPECT_NE(err.find("[gpu] device lost: recreating the renderer (4 in this minute)\n"), std::string::npos) << err;
}

TEST_F(Requests, DeviceLossRestartLandingElsewhereKeepsTheChoiceSaved) {
  g_gfx.renderer = 2;
  g_switch_lands_on = 1;  // Vulkan did not come back; Direct3D 11 did
  g_gpu_lost.store(1);
  testing::internal::CaptureStderr();
  display_present();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_switches, std::vector<int>{2});
  EXPECT_EQ(g_saved_renderer, 2);
}

TEST_F(Requests, FailedExclusiveFullscreenFallsBackToBorderless) {
  const struct {
    bool active;
    int applies, mode;
    const char* toast;
  } cases[] = {{true, 1, 1, "Exclusive fullscreen failed: using borderless"}, {false, 0, 2, ""}};
  for (const auto& c : cases) {
    g_exclusive_applies = 0;
    g_last_toast.clear();
    g_exclusive_active = c.active;
    g_window_mode = 2;
    g_gpu_excl_failed.store(1);
    display_present();
    EXPECT_EQ(g_gpu_excl_failed.load(), 0) << c.active;
    EXPECT_EQ(g_exclusive_applies, c.applies) << c.active;
    EXPECT_EQ(g_window_mode, c.mode) << c.active;
    EXPECT_EQ(g_last_toast, c.toast) << c.active;
  }
}

TEST_F(Requests, RendererChosenInTheOptionsIsSwitchedToOnce) {
  renderer_request = 2;
  display_present();
  EXPECT_EQ(g_switches, std::vector<int>{2});
  EXPECT_EQ(renderer_request, -1);
  display_present();
  EXPECT_EQ(g_switches.size(), 1u) << "taken once";
}

TEST_F(Step, FrameBufferOutsideCommittedMemoryKeepsThePicture) {
  guest_write32(0x04000000, 0xFF0000FF);
  display_set_framebuf(0x04000000, 512, 3);
  display_present();
  ASSERT_EQ(g_shown.pixels[0], 0xFF0000u);
  testing::internal::CaptureStderr();
  const u32 bad[][3] = {{0x041F0000, 512, 3}, {0x00000000, 512, 3}, {0x08000000, 0x7FFFFFFF, 3}, {0x0BFF0000, 512, 1}};
  for (int round = 0; round < 5; round++)
    for (const auto& b : bad) {
      display_set_framebuf(b[0], b[1], b[2]);
      display_present();
      EXPECT_EQ(g_shown.pixels[0], 0xFF0000u);
      EXPECT_EQ(g_loading_frames, 0u);
    }
  const std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = err.find("[display] quadro fora da memoria do jogo"); p != std::string::npos;
       p = err.find("[display] quadro fora", p + 1))
    lines++;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 8u);  // capped
}

TEST_F(Step, PokesWriteInsideTheWindowsOnly) {
  display_set_framebuf(0x04000000, 512, 3);
  g_frame = 999;
  testing::internal::CaptureStderr();
  display_present();  // frame 1000
  EXPECT_EQ(*guest_ptr(0x08800000), 77);
  display_present();  // 1001: nothing committed there
  display_present();  // 1002: the last byte of main memory
  EXPECT_EQ(*guest_ptr(0x09FFFFFF), 5);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[display] HM_POKE fora da memoria do jogo: 02000000"), std::string::npos) << err;
}

}  // namespace
