// The demo disc's scene loop, translated and compiled as the program runs it,
// against a scripted pad and a recording display: START ends it at once, other
// buttons and the stick are only reported, and every frame draws into the
// buffer it then shows before waiting for the vertical blank.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "guest_harness.h"

namespace {

const std::string kGame = HM_TESTDATA_DIR "/guest/demo_game";
constexpr u32 kStack = 0x09F00000;
constexpr u32 kVram = 0x04000000;
// One 512-pixel-stride, 272-row, 4-byte-per-pixel buffer past the start of VRAM, at 0x04088000.
constexpr u32 kSecondBuffer = kVram + 512 * 272 * 4;
// The program prints the button words 00000008 for START and 00004000 for cross.
constexpr u32 kStart = 0x0008, kCross = 0x4000;
// The scene's frame limit. frames() leaves out the pad read after the last frame.
constexpr u32 kSceneFrames = 120;
constexpr u32 kListWordsMax = 1024;

struct PadState {
  u32 buttons;
  u8 x, y;
};

// The frame buffer a display list draws into, or 0 when it has none or no end.
u32 list_target(u32 list) {
  u32 fb = 0;
  // The last 0x9C word before the 0x0C word sets the result; its address keeps bits 4..20 of the
  // word. A list with no 0x0C word within kListWordsMax words gives 0.
  for (u32 i = 0; i < kListWordsMax; i++) {
    u32 word = peek(list + 4 * i), cmd = word >> 24;
    if (cmd == 0x9C) fb = kVram | (word & 0x1FFFF0);
    if (cmd == 0x0C) return fb;
  }
  return 0;
}

std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class DemoScene : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game is static, so every test of the fixture shares one compiled module and the same
    // guest memory it was placed in.
    static const std::vector<LoadedModule> game = load_game(kGame);
    ASSERT_EQ(game.size(), 1u);
    mod = &game[0];
    runtime_reset({mod->desc});
    memset(&ctx, 0, sizeof ctx);
    ctx.vfpu_ctrl[0] = ctx.vfpu_ctrl[1] = 0xE4;
    ctx.mem = guest_space();
    install_system();
  }
  void TearDown() override {
    // gtest evaluates the streamed message only on failure, so front() is called only when faults
    // is not empty.
    EXPECT_TRUE(g_log.faults.empty()) << g_log.faults.front();
    // The handlers capture this, so they must not outlive the test; install_system sets them again
    // for the next one.
    g_handlers.clear();
  }

  // The pad reads give the script's states in turn, then the last one again.
  u32 run(std::vector<PadState> script) {
    pad_script = std::move(script);
    // The symbol values are offsets from the module base.
    static const std::map<std::string, u32> syms = read_symbols(HM_TESTDATA_DIR "/guest/demo_boot.syms");
    ctx.gpr[R_SP] = kStack;
    ctx.gpr[R_GP] = mod->desc.gp;
    ctx.gpr[R_RA] = 0;
    psp_call(&ctx, mod->desc.base + syms.at("scene_run"));
    return ctx.gpr[R_V0];
  }

  static void answer(CpuContext* c, u32 v) { c->gpr[R_V0] = v; }

  void install_system() {
    g_handlers["sceKernelStdout"] = [](CpuContext* c) { answer(c, 1); };
    g_handlers["sceIoWrite"] = [this](CpuContext* c) {
      const u32 fd = c->gpr[R_A0], len = c->gpr[R_A2];
      if (fd == 1) out.append(reinterpret_cast<const char*>(host(c->gpr[R_A1])), len);
      answer(c, len);
    };
    g_handlers["sceKernelDcacheWritebackAll"] = [](CpuContext* c) { answer(c, 0); };
    g_handlers["sceCtrlSetSamplingMode"] = [](CpuContext* c) { answer(c, 0); };
    g_handlers["sceCtrlReadBufferPositive"] = [this](CpuContext* c) {
      // min repeats the last state once the script runs out: with a three-state script, the fifth
      // read gives index 2.
      const PadState& p = pad_script[std::min(pad_reads, pad_script.size() - 1)];
      pad_reads++;
      // The 16-byte sample is cleared, then the button word is written at offset 4 and the stick x
      // and y bytes at offsets 8 and 9.
      memset(host(c->gpr[R_A0]), 0, 16);
      poke(c->gpr[R_A0] + 4, p.buttons);
      host(c->gpr[R_A0])[8] = p.x;
      host(c->gpr[R_A0])[9] = p.y;
      events.push_back("pad");
      answer(c, 1);
    };
    g_handlers["sceGeEdramGetAddr"] = [](CpuContext* c) { answer(c, kVram); };
    g_handlers["sceGeListEnQueue"] = [this](CpuContext* c) {
      events.push_back("list " + hex(list_target(c->gpr[R_A0])));
      answer(c, 1);
    };
    g_handlers["sceGeDrawSync"] = [this](CpuContext* c) {
      events.push_back("sync");
      answer(c, 0);
    };
    g_handlers["sceDisplaySetMode"] = [](CpuContext* c) { answer(c, 0); };
    g_handlers["sceDisplaySetFrameBuf"] = [this](CpuContext* c) {
      events.push_back("show " + hex(c->gpr[R_A0]));
      answer(c, 0);
    };
    g_handlers["sceDisplayWaitVblankStartCB"] = [this](CpuContext* c) {
      events.push_back("vblank");
      answer(c, 0);
    };
  }

  // The events of n frames after the first pad read: draw, show, wait, read the pad.
  static std::vector<std::string> frames(u32 n) {
    // An initial show of kVram and the first pad read come before any frame.
    std::vector<std::string> e = {"show " + hex(kVram), "pad"};
    for (u32 f = 1; f <= n; f++) {
      // Odd frames draw into and show the second buffer; even frames use kVram.
      const std::string fb = hex(f & 1 ? kSecondBuffer : kVram);
      for (const std::string& s : {"list " + fb, std::string("sync"), "show " + fb, std::string("vblank")})
        e.push_back(s);
      // After the last permitted frame the scene ends without reading the pad again.
      if (f < kSceneFrames) e.push_back("pad");
    }
    return e;
  }

  const LoadedModule* mod = nullptr;
  CpuContext ctx;
  std::vector<PadState> pad_script;
  size_t pad_reads = 0;
  std::string out;
  std::vector<std::string> events;
};

constexpr PadState kIdle = {0, 128, 128};

TEST_F(DemoScene, StartEndsTheSceneAtOnce) {
  // The pixels are reported from the buffer shown last: the first again after two frames.
  const u32 middle = (136 * 512 + 240) * 4;
  // Marks pixel (240,136) in both buffers. After two frames kVram is shown, so its 12345678 is the
  // value reported.
  poke(kVram + middle, 0x12345678);
  poke(kSecondBuffer + middle, 0xAAAAAAAA);
  // START arrives on the third read, after two frames, and v0 returns that count.
  EXPECT_EQ(run({kIdle, {0, 200, 90}, {kStart, 200, 90}}), 2u);
  EXPECT_EQ(events, frames(2));
  EXPECT_EQ(lines(out), (std::vector<std::string>{
                            "demo: pad buttons 00000000 stick 128,128", "demo: pad buttons 00000000 stick 200,90",
                            "demo: pad buttons 00000008 stick 200,90", "demo: scene ended after 2 frames (START)",
                            "demo: pixel 10,10 00000000", "demo: pixel 240,136 12345678",
                            "demo: pixel 208,136 00000000", "demo: pixel 184,136 00000000"}));
}

TEST_F(DemoScene, StartAtTheFirstReadDrawsNothing) {
  // START pressed together with cross on the first read: no frame is drawn and the full button
  // word 00004008 is reported.
  EXPECT_EQ(run({{kStart | kCross, 128, 128}}), 0u);
  EXPECT_EQ(events, (std::vector<std::string>{"show " + hex(kVram), "pad"}));
  EXPECT_EQ(lines(out), (std::vector<std::string>{"demo: pad buttons 00004008 stick 128,128",
                                                  "demo: scene ended after 0 frames (START)"}));
}

TEST_F(DemoScene, OtherButtonsAreReportedAndTheSceneRunsItsFrames) {
  // Without START, the repeated idle state runs the scene to its limit.
  EXPECT_EQ(run({kIdle, {kCross, 128, 128}, kIdle}), kSceneFrames);
  EXPECT_EQ(events, frames(kSceneFrames));
  std::vector<std::string> got = lines(out);
  // The repeated idle reads add no lines, so three pad lines, the end line and four pixel lines
  // make eight.
  ASSERT_EQ(got.size(), 8u) << out;
  EXPECT_EQ(got[0], "demo: pad buttons 00000000 stick 128,128");
  EXPECT_EQ(got[1], "demo: pad buttons 00004000 stick 128,128");
  EXPECT_EQ(got[2], "demo: pad buttons 00000000 stick 128,128");
  EXPECT_EQ(got[3], "demo: scene ended after 120 frames");
  EXPECT_EQ(got[4].rfind("demo: pixel 10,10 ", 0), 0u);
}

}  // namespace
