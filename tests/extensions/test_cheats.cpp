// The built-in cheats on a recording plug-in table: cheats.ini reading and
// writing with the old mods' import and the environment overrides, the speed
// shortcut, and the sibling disc's hooks on guest memory with guest functions
// of the test's own (DP award and drawing, copy limits, the opponent's-cards
// panel, unlock everything).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "extensions/achievements.h"
#include "extensions/cheats.h"
#include "fake_plugin_api.h"
#include "host/input.h"
#include "runtime/host_helpers.h"
#include "support/ach_recorder.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"
#include "support/test_env.h"

namespace {

// The file cheats_init_basic writes when none exists, in this key order; tests compare against it
// with carriage returns removed.
constexpr const char* kDefaultIni =
    "enabled=1\nshow_opponent_cards=0\npanel_corner=1\ndp_multiplier=1\nunlock_on_start=0\nfast_forward=1\n"
    "no_banlist=0\nfree_copies=0\n";
// Overrides read by cheats_load_config; cleared in SetUp and TearDown so a value set by one test
// cannot reach the next.
const char* const kEnv[] = {"HM_DPMUL", "HM_CHEAT_VER", "HM_CHEAT_NO_BANLIST", "HM_CHEAT_FREE_COPIES",
                            "HM_CHEAT_UNLOCK"};

// Copied from FakeApi::table() in each SetUp, after FakeApi::reset(), so it holds the recording
// plug-in functions.
PluginApi g_api;

// The four accessors read and write guest memory through g_guest_base with memcpy, in host byte
// order and without alignment needs.
u32 rd32(u32 a) {
  u32 v;
  memcpy(&v, g_guest_base + a, 4);
  return v;
}
void wr32(u32 a, u32 v) { memcpy(g_guest_base + a, &v, 4); }
u16 rd16(u32 a) {
  u16 v;
  memcpy(&v, g_guest_base + a, 2);
  return v;
}
void wr16(u32 a, u16 v) { memcpy(g_guest_base + a, &v, 2); }

// The casual marks sent so far, in order.
std::vector<std::string> casual_marks() {
  // Each casual line is cut after the 23-character prefix "t":"casual","reason":" and before the
  // closing two characters; for {"t":"casual","reason":"speedhack"}, at is 1 and substr(24, 9)
  // gives "speedhack". Lines of other kinds are skipped, and the recorder is drained.
  std::vector<std::string> out;
  for (const std::string& l : AchRecorder::take_lines()) {
    const size_t at = l.find("\"t\":\"casual\",\"reason\":\"");
    if (at != std::string::npos) out.push_back(l.substr(at + 23, l.size() - at - 25));
  }
  return out;
}

class Cheats : public testing::Test {
 protected:
  // Gives each test zeroed guest memory (32 MiB from 0x08000000), empty cfg and prog trees, no
  // overrides, a new plug-in table and hook state, and an achievements client started on the
  // supported disc so casual marks are recorded.
  void SetUp() override {
    use_fake_guest_memory();
    memset(g_guest_base + 0x08000000, 0, 0x02000000);
    remove_host_tree("cfg");
    remove_host_tree("prog");
    std::filesystem::create_directories("cfg");
    // HM_INI names a file in cfg; the tests then read and write cheats.ini in that same folder.
    set_env("HM_INI", "cfg/hallowmere_vantor.ini");
    for (const char* e : kEnv) set_env(e, nullptr);
    FakeApi::reset();
    cheat_hooks_reset();
    g_api = FakeApi::table();
    ach_recorder_reset();
    ach_events_reset();
    set_game_id(kSupportedSerial);
    capture_stderr([] { ach_start(); });
    // Drops the hello so casual_marks later sees only marks.
    AchRecorder::take_lines();
  }
  void TearDown() override {
    for (const char* e : kEnv) set_env(e, nullptr);
    ach_events_reset();
    // Leaves the sibling serial set for the tests that follow.
    set_game_id(kSiblingSerial);
  }
  // The file without its carriage returns (written in text mode).
  static std::string ini() {
    std::string s = read_host_file("cfg/cheats.ini");
    // Removes every carriage return so the comparisons hold on Windows too.
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
  }
};

TEST_F(Cheats, FirstStartWritesTheDefaultsAndTheBasicItems) {
  // 0 means the cheats are on and the basic items were added.
  ASSERT_EQ(cheats_init_basic(&g_api), 0);
  EXPECT_EQ(ini(), kDefaultIni);
#ifdef _WIN32
  // On Windows only the first line is checked raw, enough to see the CR LF.
  EXPECT_EQ(read_host_file("cfg/cheats.ini").substr(0, 11), "enabled=1\r\n") << "text mode: CR LF";
#else
  EXPECT_EQ(read_host_file("cfg/cheats.ini"), kDefaultIni) << "text mode: LF";
#endif
  // The basic set adds one group with two number items and two toggles; toggle_keys holds the keys
  // of the two state toggles in the order they were added.
  EXPECT_EQ(FakeApi::group, 1);
  EXPECT_EQ(FakeApi::numbers, (std::vector<std::wstring>{L"&Fast-forward (game speed)", L"Save state s&lot"}));
  EXPECT_EQ(FakeApi::toggles, (std::vector<std::wstring>{L"Save sta&te", L"Load state"}));
  EXPECT_EQ(FakeApi::toggle_keys, (std::vector<int32_t>{0x70, 0x7B}));
  EXPECT_EQ(FakeApi::log.back(), "Cheats loaded (this game: fast-forward with L + R + Left/Right, save states F1/F12)");
  // The default fast_forward of 1 sets no speed.
  EXPECT_TRUE(FakeApi::speeds.empty());
  // The basic set works through the frame step and places no hooks; the full set in CheatHooks
  // does the opposite.
  EXPECT_TRUE(g_cheats_frame_step);
  EXPECT_TRUE(FakeApi::hooks.empty());
}

TEST_F(Cheats, ReadingIsScanfLikeLaterLinesWinValuesClamp) {
  // One file's text, the eight values expected after reading it over the defaults, and whether a
  // dp_multiplier line counts as seen.
  struct Case {
    const char* file;
    int32_t enabled, cards, corner, dp, unlock, ff, banlist, copies;
    bool dp_seen;
  };
  // Traced: 12 clamps fast_forward to 8; 0 and -3 clamp to 1, the dp line still counting as seen;
  // "= 7" skips the space; panel_corner 9 clamps to 3 and -2 to 0; flags turn any nonzero number,
  // -1 included, into 1; with CR LF the later dp line wins; a leading space, a space before the
  // '=', '#' or a non-number make no setting; twenty digits clamp to 8; "enabled=" at the end of
  // the file leaves 1.
  const Case cases[] = {
      {"fast_forward=12\n", 1, 0, 1, 1, 0, 8, 0, 0, false},
      {"fast_forward=0\ndp_multiplier=-3\n", 1, 0, 1, 1, 0, 1, 0, 0, true},
      {"dp_multiplier= 7\npanel_corner=9\nno_banlist=5\nfree_copies=-1\nunlock_on_start=2\n", 1, 0, 3, 7, 1, 1, 1, 1,
       true},
      {"dp_multiplier=5\r\ndp_multiplier=3\r\nenabled=0\r\nshow_opponent_cards=1\r\n", 0, 1, 1, 3, 0, 1, 0, 0, true},
      {" dp_multiplier=7\ndp_multiplier =7\n# fast_forward=4\nfast_forward=x\npanel_corner=-2\n", 1, 0, 0, 1, 0, 1, 0,
       0, false},
      {"fast_forward=99999999999999999999\nenabled=", 1, 0, 1, 1, 0, 8, 0, 0, false},
      // Only "key=number" is a setting: a space or a colon after the key is not.
      {"enabled 0\ndp_multiplier:7\npanel_corner 2\nfast_forward\t4\n", 1, 0, 1, 1, 0, 1, 0, 0, false},
  };
  // cheats_defaults runs before each read, so each case starts from the defaults, not from the
  // previous file's values.
  for (const Case& c : cases) {
    write_host_file("cfg/cheats.ini", c.file);
    cheats_defaults();
    bool dp_seen = false;
    // 1 means the file was opened.
    ASSERT_EQ(cheats_read_ini(L"cfg/cheats.ini", &dp_seen), 1);
    const int32_t got[] = {g_cheat_enabled, g_cheat_show_opponent_cards, g_cheat_panel_corner, g_cheat_dp_multiplier,
                           g_cheat_unlock_on_start, g_cheat_fast_forward, g_cheat_no_banlist, g_cheat_free_copies};
    const int32_t want[] = {c.enabled, c.cards, c.corner, c.dp, c.unlock, c.ff, c.banlist, c.copies};
    EXPECT_EQ(std::vector<int32_t>(got, got + 8), std::vector<int32_t>(want, want + 8)) << c.file;
    EXPECT_EQ(dp_seen, c.dp_seen) << c.file;
  }
  // Only the first 95 characters of a line count; the rest is no line of its own.
  write_host_file("cfg/cheats.ini", std::string(95, 'x') + "enabled=0\npanel_corner=" + std::string(81, '0') +
                                        "2\nfast_forward=" + std::string(82, '0') + "3\n");
  cheats_defaults();
  ASSERT_EQ(cheats_read_ini(L"cfg/cheats.ini", nullptr), 1);
  EXPECT_EQ(g_cheat_enabled, 1);
  EXPECT_EQ(g_cheat_panel_corner, 2) << "the 95th character is seen";
  EXPECT_EQ(g_cheat_fast_forward, 1) << "the digit past the 95th character is not seen";
  // A missing file returns 0.
  EXPECT_EQ(cheats_read_ini(L"cfg/missing.ini", nullptr), 0);
}

TEST_F(Cheats, StartSpeedFromTheFile) {
  // fast_forward=12 clamps to 8; the speed goes to the plug-in at start and counts as a speedhack.
  write_host_file("cfg/cheats.ini", "fast_forward=12\n");
  ASSERT_EQ(cheats_init_basic(&g_api), 0);
  EXPECT_EQ(FakeApi::speeds, std::vector<int32_t>{8});
  EXPECT_EQ(g_cheat_speed, 8);
  EXPECT_EQ(casual_marks(), std::vector<std::string>{"speedhack"});
  EXPECT_EQ(ini(), "fast_forward=12\n") << "an existing file is not rewritten";

  // Speed 1 sets nothing and marks nothing.
  write_host_file("cfg/cheats.ini", "fast_forward=0\n");
  FakeApi::reset();
  ASSERT_EQ(cheats_init_basic(&g_api), 0);
  EXPECT_TRUE(FakeApi::speeds.empty());
  EXPECT_EQ(g_cheat_speed, 1);
  EXPECT_TRUE(casual_marks().empty());
}

TEST_F(Cheats, SwitchedOffLoadsNothing) {
  write_host_file("cfg/cheats.ini", "enabled=0\n");
  // 1 means switched off: only the log line, no items and no frame step; the full set also returns
  // 1 and places no hooks.
  EXPECT_EQ(cheats_init_basic(&g_api), 1);
  EXPECT_EQ(FakeApi::log, std::vector<std::string>{"Cheats are switched off (launcher > Cheats)"});
  EXPECT_TRUE(FakeApi::toggles.empty());
  EXPECT_FALSE(g_cheats_frame_step);
  FakeApi::reset();
  EXPECT_EQ(cheats_init_full(&g_api), 1);
  EXPECT_TRUE(FakeApi::hooks.empty());
}

TEST_F(Cheats, EnvironmentWinsAndIsWrittenOnlyByALaterChange) {
  // The file says 2 but HM_DPMUL says 7; an HM_CHEAT_VER of abc leaves show_opponent_cards off,
  // HM_CHEAT_FREE_COPIES of 3 becomes 1, and an empty HM_CHEAT_NO_BANLIST leaves 0.
  write_host_file("cfg/cheats.ini", "dp_multiplier=2\n");
  set_env("HM_DPMUL", "7");
  set_env("HM_CHEAT_VER", "abc");
  set_env("HM_CHEAT_FREE_COPIES", "3");
  set_env("HM_CHEAT_NO_BANLIST", "");
  // cheats_load_config is called without an init, so the table pointer is assigned by hand.
  g_cheats_api = &g_api;
  cheats_load_config();
  EXPECT_EQ(g_cheat_dp_multiplier, 7);
  EXPECT_EQ(g_cheat_show_opponent_cards, 0);
  EXPECT_EQ(g_cheat_free_copies, 1);
  EXPECT_EQ(g_cheat_no_banlist, 0);
  // Reading the overrides leaves the file as it was.
  EXPECT_EQ(ini(), "dp_multiplier=2\n");
  // A setter rewrites the whole file in key order, and the overridden multiplier 7 goes into it
  // with the rest.
  cheat_set_panel_corner(2);
  EXPECT_NE(ini().find("panel_corner=2\ndp_multiplier=7\n"), std::string::npos) << ini();
  // An override above the range clamps to 10.
  set_env("HM_DPMUL", "40");
  cheats_load_config();
  EXPECT_EQ(g_cheat_dp_multiplier, 10);
}

TEST_F(Cheats, LegacyConfigurationIsImportedOnce) {
  // The old Cheats mod with a "disabled" folder beside its settings.
  write_host_file("prog/mods/Cheats/config.ini", "fast_forward=3\nshow_opponent_cards=1\n");
  std::filesystem::create_directories("prog/mods/Cheats/disabled");
  // Of two multiplicador lines the later, 12, wins and clamps to 10, logged as "10x".
  write_host_file("prog/mods/DPMultiplicador/config.ini", "multiplicador=5\nmultiplicador=12\n");
  EXPECT_EQ(cheats_init_basic(&g_api), 1);
  EXPECT_EQ(FakeApi::log, (std::vector<std::string>{"settings imported from the old Cheats mod folder",
                                                     "DP multiplier imported from the old DPMultiplicador mod: 10x",
                                                     "Cheats are switched off (launcher > Cheats)"}));
  EXPECT_EQ(ini(),
            "enabled=0\nshow_opponent_cards=1\npanel_corner=1\ndp_multiplier=10\nunlock_on_start=0\nfast_forward=3\n"
            "no_banlist=0\nfree_copies=0\n");

  // A dp_multiplier line in the old file: the DPMultiplicador file is not read.
  std::filesystem::remove("cfg/cheats.ini");
  std::filesystem::remove_all("prog/mods/Cheats/disabled");
  write_host_file("prog/mods/Cheats/config.ini", "dp_multiplier=4\n");
  FakeApi::reset();
  EXPECT_EQ(cheats_init_basic(&g_api), 0);
  EXPECT_EQ(FakeApi::log.front(), "settings imported from the old Cheats mod folder");
  EXPECT_EQ(g_cheat_dp_multiplier, 4);
  EXPECT_NE(ini().find("dp_multiplier=4\n"), std::string::npos);

  // The old DPMultiplicador file: only the first 63 characters of a line count.
  for (const auto& [zeros, want] : {std::pair{48, 7}, std::pair{49, 1}}) {
    std::filesystem::remove("cfg/cheats.ini");
    std::filesystem::remove_all("prog/mods/Cheats");
    write_host_file("prog/mods/DPMultiplicador/config.ini", "multiplicador=" + std::string(zeros, '0') + "7\n");
    // The Cheats folder is gone, so this load imports only the DPMultiplicador file.
    cheats_load_config();
    EXPECT_EQ(g_cheat_dp_multiplier, want) << zeros;
  }
}

TEST_F(Cheats, SpeedShortcutAndPopup) {
  ASSERT_EQ(cheats_init_basic(&g_api), 0);
  // L + R alone shows nothing; the direction must be a new press while both are held.
  FakeApi::frame = 1000;
  FakeApi::buttons = kBtnL | kBtnR;
  cheats_frame();
  EXPECT_TRUE(FakeApi::popups.empty());
  FakeApi::buttons = kBtnL | kBtnR | kBtnLeft | kBtnRight;  // both new: Right wins
  cheats_frame();
  EXPECT_EQ(g_cheat_speed, 2);
  EXPECT_EQ(FakeApi::speeds, std::vector<int32_t>{2});
  ASSERT_EQ(FakeApi::popups.size(), 1u);
  EXPECT_EQ(FakeApi::popups[0].title, L"Fast-forward");
  // The second line is the level against the maximum, "=2/8".
  EXPECT_EQ(FakeApi::popups[0].lines, (std::vector<std::wstring>{L"Game speed: 2x", L"=2/8"}));
  EXPECT_EQ(FakeApi::popups[0].hint, L"L + R + Left / Right adjusts");
  EXPECT_EQ(FakeApi::log.back(), "fast-forward = 2x");
  EXPECT_EQ(casual_marks(), std::vector<std::string>{"speedhack"});

  // Releasing the direction makes the next press new again.
  FakeApi::buttons = kBtnL | kBtnR;
  FakeApi::frame = 1001;
  cheats_frame();
  FakeApi::buttons = kBtnL | kBtnR | kBtnLeft;
  cheats_frame();
  // Left from 2 goes back to 1, shown as "(normal)" and not marked.
  EXPECT_EQ(g_cheat_speed, 1);
  EXPECT_EQ(FakeApi::popups.back().lines[0], L"Game speed: 1x (normal)");
  EXPECT_TRUE(casual_marks().empty()) << "back to normal is no speedhack";

  // At 8, Right keeps 8 but marks again and shows the popup for 150 more frames.
  g_cheat_speed = 8;
  FakeApi::buttons = kBtnL | kBtnR;
  // Released first, so Right at frame 2000 is a new press.
  cheats_frame();
  FakeApi::frame = 2000;
  FakeApi::buttons = kBtnL | kBtnR | kBtnRight;
  cheats_frame();
  // Speed stays at the top of 8, yet the mark and the popup come again.
  EXPECT_EQ(g_cheat_speed, 8);
  EXPECT_EQ(casual_marks(), std::vector<std::string>{"speedhack"});
  FakeApi::popups.clear();
  // 2149 is the 150th frame counted from 2000: the popup is still drawn; at 2150 it is not.
  FakeApi::frame = 2149;
  cheats_frame();
  EXPECT_EQ(FakeApi::popups.size(), 1u);
  FakeApi::frame = 2150;
  cheats_frame();
  EXPECT_EQ(FakeApi::popups.size(), 1u);
  // The shortcut changes the running speed only; fast_forward and the file stay as they were.
  EXPECT_EQ(g_cheat_fast_forward, 1) << "the setting is not changed";
  EXPECT_EQ(ini(), kDefaultIni);
}

TEST_F(Cheats, StateTogglesAndSetters) {
  ASSERT_EQ(cheats_init_basic(&g_api), 0);
  // The slot clamps to 1..4: 9 becomes 4, -1 becomes 1.
  cheat_set_state_slot(9);
  EXPECT_EQ(cheat_get_state_slot(), 4);
  cheat_set_state_slot(-1);
  EXPECT_EQ(cheat_get_state_slot(), 1);
  // Load 0 adds no mark; load 1 marks save_state.
  cheat_load_state(0);
  EXPECT_TRUE(casual_marks().empty());
  cheat_load_state(1);
  EXPECT_EQ(casual_marks(), std::vector<std::string>{"save_state"});
  // 0 clamps to 1x.
  cheat_set_dp_multiplier(0);
  EXPECT_EQ(FakeApi::log.back(), "multiplicador de DP = 1x (menu Mods)");
  // Any nonzero value turns the panel on, and the setter writes the file.
  cheat_set_opponent_cards(5);
  EXPECT_EQ(FakeApi::log.back(), "ver as cartas do adversario: LIGADO");
  EXPECT_EQ(cheat_get_opponent_cards(), 1);
  EXPECT_NE(ini().find("show_opponent_cards=1\n"), std::string::npos);
  // Only the request flag is set here; the pad hook acts on it, as UnlockEverythingAtFrame601
  // shows.
  cheat_unlock_now(1);
  EXPECT_TRUE(g_cheat_unlock_request);
}

// --- the sibling disc's hooks ---

constexpr u32 kGetDp = 0x0883D908, kAddDp = 0x0883D938, kDpAward = 0x08F08534, kCardName = 0x0884B46C,
              kCardData = 0x0884B4F8, kPlayers = 0x09F79CEC, kSaveMarker = 0x08A65418;

// Runs on the sibling serial, where the full set applies. DP lives in the member dp: the fake at
// kGetDp returns it in gpr[2] (v0) and the one at kAddDp adds gpr[4] (a0), so the hooks' DP
// changes can be checked here.
class CheatHooks : public Cheats {
 protected:
  void SetUp() override {
    Cheats::SetUp();
    set_game_id(kSiblingSerial);
    dp = 500;
    FakeApi::functions[kGetDp] = [this](CpuContext* c) { c->gpr[2] = u32(dp); };
    FakeApi::functions[kAddDp] = [this](CpuContext* c) { dp += int32_t(c->gpr[4]); };
  }
  void full(const char* file) {
    write_host_file("cfg/cheats.ini", file);
    ASSERT_EQ(cheats_init_full(&g_api), 0);
  }
  // Set to 500 in SetUp.
  int32_t dp = 0;
  CpuContext cpu{};
  // The hooks take an HmGuestContext; the test's CpuContext is passed as one.
  HmGuestContext* ctx() { return reinterpret_cast<HmGuestContext*>(&cpu); }
};

TEST_F(CheatHooks, FullSetPlacesNineHooksInOrder) {
  // The nine hooks go in at these addresses in this order; the fifth and sixth share one handler.
  full("show_opponent_cards=1\ndp_multiplier=4\n");
  const std::vector<u32> want = {0x08833FC4, 0x08F08534, 0x08F0D7F4, 0x0884A7F0, 0x0883E43C,
                                 0x0884B8FC, 0x0883DEAC, 0x08EFD43C, 0x08F0E0AC};
  std::vector<u32> got;
  for (const auto& h : FakeApi::hooks) got.push_back(h.first);
  EXPECT_EQ(got, want);
  EXPECT_EQ(FakeApi::hooks[4].second, FakeApi::hooks[5].second);
  EXPECT_EQ(FakeApi::toggles, (std::vector<std::wstring>{L"&See the opponent's cards",
                                                          L"&Unlock everything (cards, packs, duelists, recipes)",
                                                          L"Save sta&te", L"Load state"}));
  EXPECT_EQ(FakeApi::log.back(), "Cheats loaded: see the opponent's cards ON (F6), DP multiplier 4x (L + R + Up/Down)");
  // The full set places hooks and has no frame step.
  EXPECT_FALSE(g_cheats_frame_step);
}

TEST_F(CheatHooks, GuestCallsKeepEveryRegisterButK0K1) {
  full("");
  // Each register gets a distinct value so any change shows.
  for (u32 i = 0; i < 32; i++) cpu.gpr[i] = 0x100 + i;
  // The guest function checks its argument in a0, overwrites r1..r31 and returns 77 in v0.
  FakeApi::functions[0x08900000] = [](CpuContext* c) {
    EXPECT_EQ(c->gpr[4], 42u);
    for (u32 i = 1; i < 32; i++) c->gpr[i] = 0xDEAD0000 + i;
    c->gpr[2] = 77;
  };
  EXPECT_EQ(call_guest_saved(ctx(), 0x08900000, 42), 77u);
  for (u32 i = 1; i < 32; i++) {
    // Only k0 and k1 (26, 27) keep what the guest wrote; every other register is back to its value
    // from before the call.
    const u32 want = (i == 26 || i == 27) ? 0xDEAD0000 + i : 0x100 + i;
    EXPECT_EQ(cpu.gpr[i], want) << "register " << i;
  }
}

TEST_F(CheatHooks, DpAwardMultipliesTheGainAndTheRecord) {
  full("dp_multiplier=1\n");
  FakeApi::modules = {"libduel_mgr"};
  // At multiplier 1 the hook returns 0 and the original is never called.
  EXPECT_EQ(cheats_hook_dp_award(ctx()), 0) << "multiplier 1 does nothing";
  EXPECT_TRUE(FakeApi::originals.empty());

  g_cheat_dp_multiplier = 3;
  // The award function adds 100 DP and returns 0x1234, which must still be in v0 after the hook.
  FakeApi::functions[kDpAward] = [this](CpuContext* c) {
    dp += 100;
    c->gpr[2] = 0x1234;
  };
  // The word at 0x09A151A4 points to the result record; four signed amounts sit from record + 8.
  wr32(0x09A151A4, 0x09000000);
  const int32_t amounts[] = {100, 400000000, -400000000, 5};
  for (u32 i = 0; i < 4; i++) wr32(0x09000008 + 4 * i, u32(amounts[i]));
  EXPECT_EQ(cheats_hook_dp_award(ctx()), 1);
  // Gain 100 at x3: 200 extra is added, so 500 + 100 + 200 = 800.
  EXPECT_EQ(dp, 500 + 300);
  EXPECT_EQ(cpu.gpr[2], 0x1234u) << "the game's own result stays";
  // Each record field is multiplied by 3 and clamped to ±999999999: 100 gives 300, 400000000 gives
  // 1200000000 and so 999999999, -400000000 gives -999999999, 5 gives 15.
  const int32_t want[] = {300, 999999999, -999999999, 15};
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(int32_t(rd32(0x09000008 + 4 * i)), want[i]);
  EXPECT_EQ(FakeApi::log.back(), "DP do duelo: +100 x3 = +300 DP");

  // A loss: nothing to multiply, the function still counts as done.
  FakeApi::functions[kDpAward] = [this](CpuContext*) { dp -= 50; };
  EXPECT_EQ(cheats_hook_dp_award(ctx()), 1);
  EXPECT_EQ(dp, 750);
  EXPECT_EQ(FakeApi::log.back(), "duelo sem ganho de DP (-50): nada a multiplicar");
  // No gain at all: the result record is left as the game wrote it.
  FakeApi::functions[kDpAward] = [](CpuContext*) {};
  EXPECT_EQ(cheats_hook_dp_award(ctx()), 1);
  EXPECT_EQ(dp, 750);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(int32_t(rd32(0x09000008 + 4 * i)), want[i]) << "record field " << i;
  EXPECT_EQ(FakeApi::log.back(), "duelo sem ganho de DP (0): nada a multiplicar");

  // A huge gain is capped at 999999999 extra.
  g_cheat_dp_multiplier = 10;
  wr32(0x09A151A4, 0);
  FakeApi::functions[kDpAward] = [this](CpuContext*) { dp += 200000000; };
  dp = 0;
  cheats_hook_dp_award(ctx());
  EXPECT_EQ(dp, 200000000 + 999999999);
  // Without libduel_mgr loaded the hook returns 0.
  FakeApi::modules.clear();
  EXPECT_EQ(cheats_hook_dp_award(ctx()), 0) << "libduel_mgr not loaded";
}

TEST_F(CheatHooks, DrawnNumbersByCaller) {
  full("dp_multiplier=10\n");
  FakeApi::modules = {"libduel_mgr"};
  struct Case {
    // The caller's return address, a3, t0, t1 and the multiplier, then a3 and t1 as expected after
    // the hook.
    u32 ra, a3, t0, t1, mult;
    u32 want_a3, want_t1;
  };
  // Traced: 1200 x10 is 12000, capped at 9999 with t1 4; 5 x10 is 50 with t1 2 and 15 x10 is 150
  // with t1 3; 0x80000000 x2 is 0x100000000, which in 32 bits is 0, with t1 staying 6.
  const Case cases[] = {
      {0x08F0BA90, 1200, 0, 2, 10, 9999, 4},  // bonus entry: 12000 capped, 4 digits
      {0x08F0BD0B, 5, 0, 1, 10, 50, 2},
      {0x08F0BA90, 15, 0, 1, 10, 150, 3},
      {0x08F0BD0C, 5, 0, 1, 10, 5, 1},        // past the range
      {0x08F0C50C, 30, 0, 2, 10, 300, 3},     // challenge entry only with 30
      {0x08F0C50C, 31, 0, 2, 10, 31, 2},
      {0x08F0BF20, 20, 9, 3, 10, 200, 3},     // high score only with 20, 9, 3
      {0x08F0BF20, 20, 8, 3, 10, 20, 3},
      {0x08F0BA90, 1200, 0, 2, 1, 1200, 2},   // multiplier 1: untouched
      {0x08F0BA90, 0x80000000, 0, 6, 2, 0, 6}, // 32-bit product wraps to 0
  };
  for (const Case& c : cases) {
    g_cheat_dp_multiplier = int32_t(c.mult);
    cpu.gpr[31] = c.ra;
    cpu.gpr[7] = c.a3;
    cpu.gpr[8] = c.t0;
    cpu.gpr[9] = c.t1;
    // The hook changes the registers in place and returns 0 in every case.
    EXPECT_EQ(cheats_hook_dp_shown(ctx()), 0);
    EXPECT_EQ(cpu.gpr[7], c.want_a3) << std::hex << c.ra << " " << c.a3;
    EXPECT_EQ(cpu.gpr[9], c.want_t1) << std::hex << c.ra << " " << c.a3;
  }
}

TEST_F(CheatHooks, CopyLimits) {
  full("");
  // v0 holds the game's limit; with both options off neither hook acts.
  cpu.gpr[2] = 7;
  EXPECT_EQ(cheats_hook_copy_limit(ctx()), 0);
  EXPECT_EQ(cheats_hook_deck_check(ctx()), 0);
  g_cheat_no_banlist = 1;
  // no_banlist sets the limit to 3.
  EXPECT_EQ(cheats_hook_copy_limit(ctx()), 1);
  EXPECT_EQ(cpu.gpr[2], 3u);
  g_cheat_free_copies = 1;
  // With free_copies also on the limit is 99.
  EXPECT_EQ(cheats_hook_copy_limit(ctx()), 1);
  EXPECT_EQ(cpu.gpr[2], 99u);

  // Deck limit: only with libdeck loaded, or inside the deck check.
  FakeApi::functions[0x0883DEAC] = [](CpuContext* c) { c->gpr[2] = 5; };
  EXPECT_EQ(cheats_hook_deck_limit(ctx()), 0);
  // The fake deck check calls the deck-limit hook, which inside it returns 1 with 99 in v0.
  FakeApi::functions[0x0884A7F0] = [this](CpuContext*) {
    EXPECT_EQ(cheats_hook_deck_limit(ctx()), 1);
    EXPECT_EQ(cpu.gpr[2], 99u);
  };
  EXPECT_EQ(cheats_hook_deck_check(ctx()), 1);
  // The originals called, in order: the deck check's, then the deck limit's.
  EXPECT_EQ(FakeApi::originals, (std::vector<u32>{0x0884A7F0, 0x0883DEAC}));
  // With libdeck loaded the hook acts outside the deck check, and an original result of 0 stays 0.
  FakeApi::modules = {"libdeck"};
  FakeApi::functions[0x0883DEAC] = [](CpuContext* c) { c->gpr[2] = 0; };
  EXPECT_EQ(cheats_hook_deck_limit(ctx()), 1);
  EXPECT_EQ(cpu.gpr[2], 0u);

  // Owned-copies check and copy count by caller.
  cpu.gpr[6] = 1;
  cpu.gpr[31] = 0x08EFF617;
  cpu.gpr[2] = 4;
  EXPECT_EQ(cheats_hook_owned_check(ctx()), 1);
  EXPECT_EQ(cpu.gpr[2], 0u);
  cpu.gpr[31] = 0x08EFF618;
  EXPECT_EQ(cheats_hook_owned_check(ctx()), 0);
  // At this caller with a3 = 10, a1 moves from 0x100 to 0x104 and t1 from 1 to 2 while the hook
  // returns 0; with a3 = 9, t1 stays 1.
  cpu.gpr[7] = 10;
  cpu.gpr[9] = 1;
  cpu.gpr[5] = 0x100;
  cpu.gpr[31] = 0x08F0F464;
  EXPECT_EQ(cheats_hook_copy_count(ctx()), 0);
  EXPECT_EQ(cpu.gpr[5], 0x104u);
  EXPECT_EQ(cpu.gpr[9], 2u);
  cpu.gpr[7] = 9;
  cpu.gpr[9] = 1;
  EXPECT_EQ(cheats_hook_copy_count(ctx()), 0);
  EXPECT_EQ(cpu.gpr[9], 1u);
}

TEST_F(CheatHooks, DpShortcutWritesOnlyChanges) {
  full("dp_multiplier=9\n");
  // 9 with Up and Down both new: Up wins and gives 10, the top.
  FakeApi::frame = 10;
  FakeApi::buttons = kBtnL | kBtnR | kBtnUp | kBtnDown;  // both new: up wins
  cheats_hook_pad(ctx());
  EXPECT_EQ(g_cheat_dp_multiplier, 10);
  EXPECT_NE(ini().find("dp_multiplier=10\n"), std::string::npos);
  EXPECT_EQ(FakeApi::log.back(), "multiplicador de DP = 10x");
  ASSERT_FALSE(FakeApi::popups.empty());
  EXPECT_EQ(FakeApi::popups[0].title, L"DP multiplier");
  EXPECT_EQ(FakeApi::popups[0].lines, (std::vector<std::wstring>{L"DP earned in duels: 10x", L"=10/10"}));
  EXPECT_EQ(FakeApi::popups[0].hint, L"L + R + Up / Down adjusts");

  // Already 10: no write, no log, the popup for 150 frames.
  write_host_file("cfg/cheats.ini", "marker\n");
  const size_t logs = FakeApi::log.size();
  // Released first, so Up at frame 500 is a new press.
  FakeApi::buttons = kBtnL | kBtnR;
  cheats_hook_pad(ctx());
  FakeApi::frame = 500;
  FakeApi::buttons = kBtnL | kBtnR | kBtnUp;
  cheats_hook_pad(ctx());
  // At 10, Up writes nothing and logs nothing; only the popup comes.
  EXPECT_EQ(ini(), "marker\n");
  EXPECT_EQ(FakeApi::log.size(), logs);
  FakeApi::popups.clear();
  // 649 is the 150th frame counted from 500: still drawn; at 650 it is not.
  FakeApi::frame = 649;
  cheats_hook_pad(ctx());
  EXPECT_EQ(FakeApi::popups.size(), 1u);
  FakeApi::frame = 650;
  cheats_hook_pad(ctx());
  EXPECT_EQ(FakeApi::popups.size(), 1u);
}

// Guest name and data records for the card ids of the panel test.
void put_card(u32 id, const char16_t* name, u32 w0, u32 w1, bool record_in_user_memory = true) {
  // Name as UTF-16 at 0x09200000 + 0x100 * id; data at 0x09300000 + 8 * id, or at 0x08000100 when
  // record_in_user_memory is false.
  const u32 name_at = 0x09200000 + 0x100 * id, data_at = record_in_user_memory ? 0x09300000 + 8 * id : 0x08000100;
  for (u32 i = 0; name[i]; i++) wr16(name_at + 2 * i, u16(name[i]));
  wr32(data_at, w0);
  wr32(data_at + 4, w1);
}

// ATK/10 from bit 13 and DEF/10 from bit 22: 1500 and 1200 give 150 << 13 | 120 << 22.
u32 card_data_word0(u32 atk, u32 def) { return (atk / 10) << 13 | (def / 10) << 22; }

TEST_F(CheatHooks, OpponentPanel) {
  full("show_opponent_cards=1\npanel_corner=2\n");
  FakeApi::modules = {"libduel_eng"};
  // The card-name function gives no name for id 9, and the card-data function puts card 5's record
  // at 0x08000100.
  FakeApi::functions[kCardName] = [](CpuContext* c) { c->gpr[2] = c->gpr[4] == 9 ? 0 : 0x09200000 + 0x100 * c->gpr[4]; };
  FakeApi::functions[kCardData] = [](CpuContext* c) {
    c->gpr[2] = c->gpr[4] == 5 ? 0x08000100 : 0x09300000 + 8 * c->gpr[4];
  };
  // "Dragon\nKing" is expected as "Dragon King" in the panel.
  put_card(1, u"Dragon\nKing", card_data_word0(1500, 1200), 1 | 2 << 4 | 4 << 8);
  // 511 in both stat fields; this card lies face down at M1 and is expected with ? for both.
  put_card(2, u"Wall", 511u << 13 | 511u << 22, 0 | 1 << 4 | 3 << 8);
  put_card(3, u"Pot", 0, 13 | 4 << 12);
  put_card(4, u"Hole", 0, 2 | 9 << 4 | 5 << 12);
  put_card(5, u"Odd", 0x12345678, 0xFFFFFFFF, false);
  put_card(6, u"Beast", card_data_word0(0, 10), 12 | 11 << 4 | 15 << 8);

  // Side 1's block starts 0xFAC after side 0's, and the first word of each is its LP: 0 and 3000
  // here.
  const u32 side1 = kPlayers + 0xFAC;
  wr32(kPlayers, 0);
  wr32(side1, 3000);
  wr32(0x09F7788C, 1);  // side 1 is the computer
  // Fifteen hand entries are written, yet the panel lists only slots 0 to 11 under a count of 12,
  // leaving out the zero in slot 4: three Dragon King lines and eight Beast lines.
  wr32(side1 + 0x0C, 15);
  for (u32 i = 0; i < 15; i++) wr16(side1 + 0x120 + 4 * i, u16(i < 3 ? 0xE001 : (i == 4 ? 0 : 6)));
  // Field slots are 20 bytes apart from side1 + 0x30; by the labels in the expected lines, slot 0
  // is M1, slot 5 is S1 and slot 9 is S5.
  const u32 zone = side1 + 0x30;
  wr16(zone + 20 * 0, 2);  // M1 face down
  wr16(zone + 20 * 1, 1);
  g_guest_base[zone + 20 * 1 + 16] = 0x80;  // M2 face up: not shown
  wr16(zone + 20 * 5, 3);  // S1
  wr16(zone + 20 * 9, 4);  // S5
  wr16(zone + 20 * 6, 5);  // S2: its record lies outside user memory
  wr16(zone + 20 * 7, 9);  // S3: no name

  // One computer side: one panel at the configured corner 2.
  cheats_hook_pad(ctx());
  ASSERT_EQ(FakeApi::panels.size(), 1u);
  const FakeApi::Panel& p = FakeApi::panels[0];
  EXPECT_EQ(p.corner, 2);
  EXPECT_EQ(p.title, L"@eOpponent\tLP 3000");
  std::vector<std::wstring> want = {L"#Hand\t12"};
  for (int i = 0; i < 3; i++) want.push_back(L"@edDragon King\t*4\tATK|1500\tDEF|1200");
  for (int i = 3; i < 12; i++)
    if (i != 4) want.push_back(L"@e-Beast\t*15\tATK|0\tDEF|10");
  // Five face-down cards: M1, S1, S2, S3 and S5. S2, with its record outside user memory, shows ?
  // for ATK and DEF; S3, with no name, shows its id as #9 with zero stats.
  want.insert(want.end(), {L"#Face-down\t5", L"@nl{M1}Wall\t*3\tATK|?\tDEF|?", L"@ss{S1}Pot\tContinuous Spell",
                           L"@n-{S2}Odd\t*0\tATK|?\tDEF|?", L"@n-{S3}#9\t*0\tATK|0\tDEF|0", L"@tt{S5}Hole\tQuick-Play Trap"});
  EXPECT_EQ(p.lines, want);

  // Both sides computer-played: two panels at the corners with bit 0 cleared and set.
  wr32(0x09F77888, 1);
  FakeApi::panels.clear();
  cheats_hook_pad(ctx());
  ASSERT_EQ(FakeApi::panels.size(), 2u);
  // Side 0 has 0 LP yet gets its panel while side 1 still has life.
  EXPECT_EQ(FakeApi::panels[0].title, L"@eCPU 1\tLP 0");
  EXPECT_EQ(FakeApi::panels[0].corner, 2);
  EXPECT_EQ(FakeApi::panels[1].title, L"@eCPU 2\tLP 3000");
  EXPECT_EQ(FakeApi::panels[1].corner, 3);
  g_cheat_panel_corner = 1;  // top right: top left and top right
  FakeApi::panels.clear();
  cheats_hook_pad(ctx());
  ASSERT_EQ(FakeApi::panels.size(), 2u);
  EXPECT_EQ(FakeApi::panels[0].corner, 0);
  EXPECT_EQ(FakeApi::panels[1].corner, 1);
  // No life left on either side, or libduel_eng gone: no panel.
  wr32(side1, 0);
  FakeApi::panels.clear();
  cheats_hook_pad(ctx());
  EXPECT_TRUE(FakeApi::panels.empty());
}

TEST_F(CheatHooks, UnlockValueTables) {
  // A duelist record and the deck ids cheats_duelist_decks is expected to give for it.
  struct Duelist {
    u32 record;
    std::vector<u16> decks;
  };
  const Duelist duelists[] = {
      {2, {1, 2, 3, 4, 5, 6}}, {9, {43, 44, 45, 46, 47, 48}}, {10, {49, 50}}, {11, {56, 57, 58, 59, 60}},
      {16, {85, 86, 87}}, {20, {}}, {39, {223}}, {40, {55}}, {41, {240}}, {47, {}}, {84, {283}}, {85, {}},
      {142, {341}}, {143, {}}, {151, {}}, {1, {}},
  };
  for (const Duelist& d : duelists) {
    u16 decks[6] = {};
    // Up to six ids are written into decks and the count is returned; records 1, 20, 47, 85, 143
    // and 151 give 0.
    const int n = cheats_duelist_decks(d.record, decks);
    EXPECT_EQ(std::vector<u16>(decks, decks + n), d.decks) << d.record;
  }
  const std::pair<u32, u32> recipes[] = {{1, 2},    {6, 2},    {7, 3},    {55, 11},  {109, 24}, {228, 39},
                                         {229, 85}, {230, 85}, {235, 0},  {240, 41}, {341, 142}, {342, 0}};
  // cheats_recipe_value maps a recipe id to its value; 235 and 342 give 0.
  for (const auto& [id, value] : recipes) EXPECT_EQ(cheats_recipe_value(id), value) << id;
}

TEST_F(CheatHooks, UnlockEverythingAtFrame601) {
  full("");
  // Set only after cheats_init_full, and the unlock below still runs.
  set_env("HM_CHEAT_UNLOCK", "1");
  // Collection entries are 2 bytes at 0x09100000 + 2 * id for ids up to 3 and absent above, so
  // three cards are handled.
  FakeApi::functions[0x0883DE3C] = [](CpuContext* c) { c->gpr[2] = c->gpr[4] <= 3 ? 0x09100000 + 2 * c->gpr[4] : 0; };
  // Only recipes 55 and 56 count as available to the unlock.
  FakeApi::functions[0x0884A5A4] = [](CpuContext* c) { c->gpr[2] = c->gpr[4] == 55 || c->gpr[4] == 56; };
  g_guest_base[0x09100002] = 0xFF;
  g_guest_base[0x09100003] = 0x81;
  g_guest_base[0x09100005] = 0x05;
  g_guest_base[0x08A6E40D] = 0x10;
  g_guest_base[0x08A6E40D + 42] = 0x01;
  g_guest_base[0x08A6E40D + 84] = 0x02;  // already available
  // Recipe n's word sits at 0x08A65FC2 + 2 * (n - 1): recipe 55 gets bit 0 and its value 11
  // shifted left by one, so 0xFE00 | 1 | 22; recipe 56's word already has bit 0 and stays, leaving
  // one recipe newly available.
  wr16(0x08A65FC2 + 2 * 54, 0xFE00);
  wr16(0x08A65FC2 + 2 * 55, 0x0001);  // already available
  wr32(0x08A6EC04, 2);  // story part 2: raised to 3

  // The save marker appears at frame 500, yet the unlock runs first at frame 601; the popup shows
  // when it ran.
  for (u64 f = 400; f <= 601; f++) {
    FakeApi::frame = f;
    if (f == 500) wr32(kSaveMarker, 0x00010002);
    cheats_hook_pad(ctx());
    const bool ran = !FakeApi::popups.empty();
    ASSERT_EQ(ran, f == 601) << f;
  }
  EXPECT_EQ(FakeApi::log.back(),
            "Unlock everything: 3 cards, 46 packs newly available, 115 duelists, 1 recipes newly available, story "
            "parts 1-3, DP 500 -> 999999999");
  EXPECT_EQ(FakeApi::popups[0].title, L"Everything unlocked");
  EXPECT_EQ(FakeApi::popups[0].lines,
            (std::vector<std::wstring>{L"Cards in the collection: 3 (3 copies each)", L"Packs made available: 46",
                                       L"Duelists with all their decks: 115", L"Story parts 1-3 and DP: 999999999"}));
  EXPECT_EQ(FakeApi::popups[0].hint, L"Save the game to keep it");
  // Expected collection bytes: the first entry goes from FF 81 to FD 83 and the second from 00 05
  // to 04 05.
  EXPECT_EQ(g_guest_base[0x09100002], 0xFD);
  EXPECT_EQ(g_guest_base[0x09100003], 0x83);
  EXPECT_EQ(g_guest_base[0x09100004], 0x04);
  EXPECT_EQ(g_guest_base[0x09100005], 0x05);
  // Of the pack bytes 42 apart, the first goes from 0x10 to 0x12 and the other two are kept.
  EXPECT_EQ(g_guest_base[0x08A6E40D], 0x12);
  EXPECT_EQ(g_guest_base[0x08A6E40D + 42], 0x01);
  EXPECT_EQ(g_guest_base[0x08A6E40D + 84], 0x02);
  EXPECT_EQ(rd16(0x08A65FC2 + 2 * 54), 0xFE00 | 1 | 11 << 1);
  EXPECT_EQ(rd16(0x08A65FC2 + 2 * 55), 0x0001);
  EXPECT_EQ(rd32(0x08A6EC04), 3u);
  // Duelist record r is 18 bytes at 0x08A654A4 + 18 * (r - 2): record 2 holds 3, the deck count 6,
  // the six decks and 0; record 10 at offset 144 holds 3 and 2; record 20 at 324 stays 0.
  const u16 record2[9] = {3, 6, 1, 2, 3, 4, 5, 6, 0};
  for (u32 i = 0; i < 9; i++) EXPECT_EQ(rd16(0x08A654A4 + 2 * i), record2[i]) << i;
  EXPECT_EQ(rd16(0x08A654A4 + 18 * 8), 3u);
  EXPECT_EQ(rd16(0x08A654A4 + 18 * 8 + 2), 2u) << "record 10: two decks";
  EXPECT_EQ(rd16(0x08A654A4 + 18 * 18), 0u) << "record 20 has no list";
  // The unlock marks the session with the reason "cheats".
  EXPECT_EQ(casual_marks(), std::vector<std::string>{"cheats"});

  // Once per run; a request without a save is dropped with its line.
  FakeApi::popups.clear();
  FakeApi::frame = 700;
  // A second pass at frame 700 does nothing.
  cheats_hook_pad(ctx());
  EXPECT_TRUE(FakeApi::popups.empty());
  wr32(kSaveMarker, 0);
  // A manual request while the marker is 0 is logged and cleared.
  g_cheat_unlock_request = true;
  cheats_hook_pad(ctx());
  EXPECT_EQ(FakeApi::log.back(), "Unlock everything: no save is loaded yet");
  EXPECT_FALSE(g_cheat_unlock_request);
}

TEST_F(CheatHooks, UnlockOnStartFiresOnceASaveIsSeen) {
  full("unlock_on_start=1\n");
  // Before the marker there is no unlock; once it is set the next pad call unlocks, and later
  // calls do not.
  cheats_hook_pad(ctx());
  EXPECT_TRUE(FakeApi::popups.empty());
  wr32(kSaveMarker, 0x00010002);
  cheats_hook_pad(ctx());
  EXPECT_EQ(FakeApi::popups.size(), 1u);
  cheats_hook_pad(ctx());
  EXPECT_EQ(FakeApi::popups.size(), 1u);
}

}  // namespace
