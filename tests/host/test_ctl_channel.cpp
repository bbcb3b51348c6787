// The file control channel: command parsing, replies, deferred replies of runs,
// memory reads and writes inside and outside the committed windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hle/savestate.h"
#include "host/ctl_channel.h"
#include "runtime/fake_guest.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh command directory, fake guest memory, a channel reset onto that directory
// and cleared global flags. TearDown puts the idle hook back and deletes the directory.
struct Ctl : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    use_fake_guest_memory();
    // The directory name joins the run's random seed and the test's name, so each test of a run
    // reads and writes its own cmd.txt and resp.txt.
    dir = fs::temp_directory_path() / ("hm_ctl_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ctl_reset(dir.string().c_str());
    // These flags are globals that outlive a test, and the tests assert on them, so each test
    // starts with them false.
    ctl_nodraw = ctl_texdump_pending = false;
  }
  void TearDown() override {
    // The poll tests point g_ctl_idle at lambdas that use a static fixture pointer. Restoring the
    // hook keeps a later test from calling into a destroyed fixture.
    g_ctl_idle = g_default_idle;
    fs::remove_all(dir);
  }
  // Reads in binary, so the exact bytes of the reply are compared with no newline translation.
  std::string reply() {
    std::ifstream f(dir / "resp.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string run(const std::string& cmd, u64 frame = 7) {
    // Removing the previous reply first means the result can only be what this command wrote.
    fs::remove(dir / "resp.txt");
    ctl_run_command(cmd, frame);
    return reply();
  }
  void put_command(const std::string& text) {
    std::ofstream(dir / "cmd.txt", std::ios::binary) << text;
  }
  // Holds the hook's value from before any test replaced it, for TearDown to restore.
  static inline void (*g_default_idle)() = g_ctl_idle;
};

TEST_F(Ctl, RepliesToSimpleCommands) {
  // A reply is the command's tag, then ok or erro, then the frame number passed to ctl_run_command
  // (7 by default).
  EXPECT_EQ(run("a1 ping"), "a1 ok 7");
  EXPECT_EQ(run("a2 frobnicate 1 2"), "a2 erro comando desconhecido");
  EXPECT_EQ(run("a3 nodraw 1"), "a3 ok 7");
  EXPECT_TRUE(ctl_nodraw);
  run("a4 nodraw");
  EXPECT_FALSE(ctl_nodraw);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run("a5 texdump", 9), "a5 ok 9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ctl] texdump armado no quadro 9\n");
  EXPECT_TRUE(ctl_texdump_pending);
  // A line with no command after the tag, or only whitespace, is ignored and gets no reply.
  EXPECT_EQ(ctl_run_command("lonely", 1), CtlNext::ignored);
  EXPECT_EQ(ctl_run_command("  \n", 1), CtlNext::ignored);
  EXPECT_EQ(run("q quit"), "q ok 7");
  EXPECT_EQ(ctl_run_command("q quit", 7), CtlNext::quit);
  // The replies leave no resp.tmp behind in the directory.
  EXPECT_FALSE(fs::exists(dir / "resp.tmp"));
}

TEST_F(Ctl, HoldAndAnalogWords) {
  // Both bytes of the analog word rest at 0x80. One argument sets the low byte (255 gives 0x80FF),
  // a second argument sets the high byte (1 2 gives 0x0201), and no arguments restore 0x8080.
  EXPECT_EQ(ctl_analog_value(), 0x8080u);
  run("h hold 4000");
  EXPECT_EQ(ctl_held_buttons(), 0x4000u);
  // A word that is not hexadecimal clears the held buttons to 0.
  run("h hold zz");
  EXPECT_EQ(ctl_held_buttons(), 0u);
  run("x analog 255");
  EXPECT_EQ(ctl_analog_value(), 0x80FFu);
  run("x analog 1 2");
  EXPECT_EQ(ctl_analog_value(), 0x0201u);
  run("x analog");
  EXPECT_EQ(ctl_analog_value(), 0x8080u);
}

TEST_F(Ctl, PeekAndPokeInsideTheWindows) {
  guest_write32(0x08800000, 0x44332211);
  // The word 0x44332211 is stored little-endian, so peek prints the bytes in memory order:
  // 11223344.
  EXPECT_EQ(run("p peek 8800000 4"), "p ok 7 11223344");
  EXPECT_EQ(run("p peek 8800000 0"), "p ok 7");
  // Hex digits of either case are accepted. Bytes AB C0 land at 0x8800000 and 0x8800001, giving
  // the word 0x4433C0AB.
  EXPECT_EQ(run("w poke 8800000 aBc0"), "w ok 7");
  EXPECT_EQ(guest_read32(0x08800000), 0x4433C0ABu);
  EXPECT_EQ(run("w poke 10000 0102"), "w ok 7");
  EXPECT_EQ(*guest_ptr(0x10000), 1);
  EXPECT_EQ(*guest_ptr(0x10001), 2);
  EXPECT_EQ(run("p peek 48800000 2"), "p ok 7 abc0");  // top bits cleared
  EXPECT_EQ(run("p peek 8800000 65537"), "p erro uso: peek ADDR LEN");
  // 65536 is the largest LEN accepted. The reply is the prefix plus two hex digits per byte.
  EXPECT_EQ(run("p peek 8800000 65536").size(), std::string("p ok 7 ").size() + 2 * 65536) << "the longest read";
  EXPECT_EQ(run("p peek 8800000"), "p erro uso: peek ADDR LEN");
  EXPECT_EQ(run("w poke 8800000"), "w erro uso: poke ADDR HEX");
}

// Bytes that are not all hexadecimal pairs: an error, and the memory untouched.
TEST_F(Ctl, PokeWithBadHexWritesNothing) {
  // Odd length, non-hex digits, a 0x prefix and signs are all refused. The word is rewritten
  // before each case, so even a partial write would show.
  const char* bad[] = {"abc", "0102zz", "zz", "0x01", "1-", "0g", "+1"};
  for (const char* hex : bad) {
    guest_write32(0x08800000, 0x44332211);
    EXPECT_EQ(run(std::string("w poke 8800000 ") + hex), "w erro HEX precisa de pares de digitos hexadecimais") << hex;
    EXPECT_EQ(guest_read32(0x08800000), 0x44332211u) << hex;
  }
}

TEST_F(Ctl, PeekAndPokeOutsideTheWindowsAnswerWithAnError) {
  // Some of these start below a window's end but run past it, like 0x13FFF with two bytes. The
  // whole range must fit in one window, not just the start address.
  const char* outside[] = {"0 4", "4200000 1", "9FFFFFF 2", "41FFFFE 4", "13FFF 2", "2000000 1"};
  for (const char* args : outside) {
    EXPECT_EQ(run(std::string("p peek ") + args), "p erro fora da memoria do jogo") << args;
    std::string addr = std::string(args).substr(0, std::string(args).find(' '));
    EXPECT_EQ(run("w poke " + addr + " 01020304"), "w erro fora da memoria do jogo") << args;
  }
  // The whole range in one window: the end of video memory does not run on.
  EXPECT_EQ(run("p peek 41FFFFC 4"), "p ok 7 00000000");
}

TEST_F(Ctl, SaveAndLoadCheckTheSlot) {
  EXPECT_EQ(run("s load 5"), "s erro uso: save|load 1..4");
  EXPECT_EQ(run("s save 0"), "s erro uso: save|load 1..4");
  EXPECT_EQ(ctl_run_command("s save 2", 7), CtlNext::run);
  // Both ends of 1..4 reach the save states, as slots 0..3.
  const struct {
    const char* command;
    // Slots 1..4 become 0..3, so slot 4 saves as 3*2+1=7 and loads as 8.
    int32_t request;  // slot * 2 + 1 + load
  } kCases[] = {{"s save 1", 1}, {"s load 1", 2}, {"s save 4", 7}, {"s load 4", 8}};
  for (const auto& c : kCases) {
    g_state_request.store(0);
    EXPECT_EQ(ctl_run_command(c.command, 7), CtlNext::run) << c.command;
    EXPECT_EQ(g_state_request.load(), c.request) << c.command;
  }
  // Cleared so no pending request is left for later code.
  g_state_request.store(0);
}

TEST_F(Ctl, ShotPathKeepsInnerSpaces) {
  // Leading and trailing spaces and the CR LF are trimmed from the path, while the inner spaces
  // stay.
  EXPECT_EQ(ctl_run_command("s shot   C:\\tmp\\a b.bmp  \r\n", 7), CtlNext::run);
  ASSERT_NE(ctl_shot_path(), nullptr);
  EXPECT_STREQ(ctl_shot_path(), "C:\\tmp\\a b.bmp");
}

// The frame loop: commands are read from cmd.txt, "step" defers its reply.
TEST_F(Ctl, PollStepsFramesAndRepliesWhenTheyRan) {
  // g_ctl_idle is a plain function pointer, so only a captureless lambda fits, and its state must
  // live in statics.
  static Ctl* self;
  static std::vector<std::string> script;
  static size_t next;
  self = this;
  next = 0;
  script = {"1 ping", "2 step 3"};
  g_ctl_idle = [] {
    // The channel calls the idle hook while it waits for a command. If the script runs out, the
    // channel waited where the test expected none.
    ASSERT_LT(next, script.size()) << "the channel waited with no command left";
    self->put_command(script[next++]);
  };
  // ctl_poll returns true only once a quit has been read.
  EXPECT_FALSE(ctl_poll(100));
  EXPECT_EQ(reply(), "1 ok 100");  // the ping came first; the step reply is deferred
  EXPECT_FALSE(ctl_poll(101));
  EXPECT_FALSE(ctl_poll(102));
  script.push_back("3 step -5");
  EXPECT_FALSE(ctl_poll(103));
  // Issued at frame 100, step 3 lets the polls at 100, 101 and 102 run. Its reply comes at 103,
  // when the next command is read.
  EXPECT_EQ(reply(), "2 ok 103");
  script.push_back("4 shot x.bmp");
  EXPECT_FALSE(ctl_poll(104));  // step -5 runs one frame
  EXPECT_EQ(reply(), "3 ok 104");
  EXPECT_STREQ(ctl_shot_path(), "x.bmp");
  script.push_back("5 quit");
  EXPECT_TRUE(ctl_poll(105));
  // Quit also clears the pending shot path.
  EXPECT_EQ(ctl_shot_path(), nullptr);
  EXPECT_EQ(reply(), "5 ok 105");
  EXPECT_FALSE(fs::exists(dir / "cmd.txt"));
}

TEST_F(Ctl, SaveReplyCarriesTheStateStatusTwoFramesLater) {
  static Ctl* self;
  static int calls;
  static std::string seen;
  self = this;
  calls = 0;
  g_ctl_idle = [] {
    ASSERT_LT(calls++, 3);
    // The save's reply is read here, before the quit command overwrites resp.txt.
    if (calls == 2) seen = self->reply();
    self->put_command(calls == 1 ? "s save 1" : "e quit");
  };
  EXPECT_FALSE(ctl_poll(10));
  EXPECT_FALSE(ctl_poll(11));
  EXPECT_TRUE(ctl_poll(12));
  const std::string status = last_state_status();
  // A save issued at frame 10 is answered at frame 12, with the state status appended when it is
  // not empty.
  EXPECT_EQ(seen, status.empty() ? "s ok 12" : "s ok 12 " + status);
}

#ifdef _WIN32
// A driver that writes cmd.txt in place and keeps it open: under Windows the
// file cannot be deleted, and it must still run only once. (Linux deletes an
// open file: there the case cannot arise, so it runs in the Windows build only.)
TEST_F(Ctl, CommandFileThatCannotBeDeletedRunsOnce) {
  static Ctl* self;
  static std::ofstream* held;
  static int idles;
  self = this;
  idles = 0;
  std::ofstream driver(dir / "cmd.txt", std::ios::binary);
  driver << "1 step 1";
  driver.flush();
  held = &driver;
  g_ctl_idle = [] {
    // The first two idles leave the held file in place, so the channel must keep waiting rather
    // than run 1 step 1 again.
    if (++idles < 3) return;
    held->close();
    self->put_command("2 quit");
  };
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ctl_poll(1));
  EXPECT_TRUE(ctl_poll(2)) << "the held file ran again instead of waiting for a new command";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(idles, 3);
  EXPECT_EQ(reply(), "2 ok 2");
  size_t lines = 0;
  // This counts the cannot-be-deleted warning and every [ctl] line after it. Exactly one means the
  // warning was printed once, not on every wait.
  for (size_t p = err.find("[ctl] cmd.txt nao pode ser apagado"); p != std::string::npos; p = err.find("[ctl]", p + 1))
    lines++;
  EXPECT_EQ(lines, 1u) << err;
}
#endif

TEST(CtlOff, EveryEntryReturnsAtOnce) {
  // A null directory turns the channel off, so each call returns at once without touching any
  // file.
  ctl_reset(nullptr);
  EXPECT_FALSE(ctl_active());
  EXPECT_EQ(ctl_dir(), nullptr);
  EXPECT_FALSE(ctl_poll(1));
  EXPECT_EQ(ctl_shot_path(), nullptr);
}

}  // namespace
