// Game events for achievements (save table, movies, casual marks) and the
// achievements client with the real rcheevos runtime on a channel of the
// test's own: hello, framing, the launcher's messages, presence, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "extensions/achievements.h"
#include "runtime/host_helpers.h"
#include "support/ach_recorder.h"
#include "support/capture_stderr.h"
#include "support/test_env.h"
#include "vl_achievements.h"

namespace {

// The lines written since the last call, without their "frame" members.
std::vector<std::string> sent() {
  // Compiled once for all calls; it strips every ,"frame":N member, so the expected lines below do
  // not depend on the frame counter at the time of sending.
  static const std::regex kFrame(",\"frame\":[0-9]+");
  std::vector<std::string> out;
  // take_lines drains the recorder, so a bare sent() call is also how a test throws away lines it
  // does not check, such as the hello from SetUp.
  for (const std::string& l : AchRecorder::take_lines()) out.push_back(std::regex_replace(l, kFrame, ""));
  return out;
}

// These build the exact wire text, member order included; the name is pasted in without escaping,
// so only plain names and texts are used with them.
std::string event(const char* name) { return std::string("{\"t\":\"event\",\"name\":\"") + name + "\"}"; }
std::string presence(const char* text) { return std::string("{\"t\":\"presence\",\"text\":\"") + text + "\"}"; }
const std::string kSaveLoaded = "{\"t\":\"save_loaded\"}";

// Path-to-sector table read by fake_lookup; SetUp fills it with three movie paths the events know
// and one, "other", that they do not.
std::map<std::string, uint32_t> g_disc;
// Installed as g_ach_disc_lookup in SetUp. An unknown path returns -1. A known one returns 0 and
// gives its sector from g_disc, a fixed size of 2048 and no directory flag.
int fake_lookup(std::string_view path, uint32_t* sector, uint32_t* size, bool* is_dir) {
  auto it = g_disc.find(std::string(path));
  if (it == g_disc.end()) return -1;
  *sector = it->second;
  *size = 2048;
  *is_dir = false;
  return 0;
}

// --- game events ---

struct Save {
  // All counters start at zero, so a brace list such as {41, 0, 0, 0, 0} sets wins first, then
  // streak, dp, level and cards.
  uint32_t wins = 0, streak = 0, dp = 0, level = 0, cards = 0;
  // At the default size the fields are written; any smaller size yields an all-zero buffer that
  // ach_scan_save is expected to ignore.
  size_t size = kAchMainSaveMin;
};

// Lays the fields out at fixed offsets in host byte order. For cards = 4, the bytes at 72617,
// 72621, 72625 and 72629 become 1, 2, 3, 1, so every card slot written is nonzero; SaveTable
// expects the presence to report s.cards.
std::vector<uint8_t> save_bytes(const Save& s) {
  std::vector<uint8_t> b(s.size, 0);
  // memcpy writes the four bytes without needing the offset to be aligned.
  auto put = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
  // A buffer below the main-save size gets no field writes at all.
  if (s.size >= kAchMainSaveMin) {
    put(65012, s.level);
    put(65024, s.dp);
    put(69392, s.wins);
    put(69408, s.streak);
    for (uint32_t k = 0; k < s.cards; k++) b[72617 + 4 * k] = uint8_t(1 + k % 3);
  }
  return b;
}

// Passes loaded as 1 or 0; with 1 the tests expect a save_loaded line ahead of the threshold
// events.
void scan(const Save& s, bool loaded) {
  const std::vector<uint8_t> b = save_bytes(s);
  ach_scan_save(b.data(), b.size(), loaded ? 1 : 0);
}

class AchEvents : public testing::Test {
 protected:
  // The order matters: recorder and event state are cleared, the two test-movie variables are
  // unset so ach_start sees neither, and the fake disc and the supported serial are in place
  // before ach_start, which decides on the hello from the game id.
  void SetUp() override {
    ach_recorder_reset();
    ach_events_reset();
    set_env("HM_ACH_TEST_MOVIE", nullptr);
    set_env("HM_ACH_TEST_MORVATH", nullptr);
    g_disc = {{"PSP_GAME/USRDIR/movie/HM3_staffroll_a.pmf", 100},
              {"PSP_GAME/USRDIR/movie/HM3_staffroll2_a.pmf", 200},
              {"PSP_GAME/USRDIR/movie/morvath_finish.pmf", 300},
              {"PSP_GAME/USRDIR/movie/other.pmf", 400}};
    g_ach_disc_lookup = fake_lookup;
    set_game_id(kSupportedSerial);
    // Kept for StartSaysHelloOnlyForTheSupportedDisc, which checks the log line of a successful
    // start.
    log = capture_stderr([] { ach_start(); });
  }
  // Puts the sibling serial back so the next test does not run on the supported disc.
  void TearDown() override {
    ach_events_reset();
    set_game_id(kSiblingSerial);
    set_env("HM_ACH_TEST_MOVIE", nullptr);
    set_env("HM_ACH_TEST_MORVATH", nullptr);
  }
  std::string log;
};

TEST_F(AchEvents, StartSaysHelloOnlyForTheSupportedDisc) {
  EXPECT_EQ(log, "[ach] VantorLauncher: conectado (Vantor Achievements)\n");
  EXPECT_EQ(AchRecorder::session, "test-session");
  // The hello for the supported disc carries an empty console, memory false, and the game name and
  // version; sent() has already removed the frame member.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false,"
                                             "\"game\":\"hallowmere-3-vantor\",\"version\":\"0.8.7\"}"});

  // One failing start: the serial to set, the session given to the recorder, whether the recorder
  // refuses to open the channel, and the expected stderr.
  struct Case {
    const char* serial;
    const char* session;  // nullptr: unset
    bool refuse;
    const char* log;
  };
  // A refused open and, outside Windows, an empty session log that the channel did not open; an
  // unset session and the sibling serial start silently.
  const Case cases[] = {
      {kSupportedSerial, "x", true, "[ach] VantorLauncher: canal nao abriu\n"},
#ifndef _WIN32  // an empty variable cannot be made there
      {kSupportedSerial, "", false, "[ach] VantorLauncher: canal nao abriu\n"},
#endif
      {kSupportedSerial, nullptr, false, ""},
      {kSiblingSerial, "x", false, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh recorder and event state, so a connection from the fixture or
    // an earlier case cannot carry over.
    ach_recorder_reset(c.session);
    AchRecorder::refuse_open = c.refuse;
    ach_events_reset();
    set_game_id(c.serial);
    EXPECT_EQ(capture_stderr([] { ach_start(); }), c.log) << c.serial;
    // Casual marks and frames are the calls a game makes later; none may write anything when the
    // start failed.
    ach_mark_casual("speedhack");
    ach_on_frame();
    EXPECT_TRUE(sent().empty());
  }
}

TEST_F(AchEvents, SaveTable) {
  // Drops the hello sent by SetUp.
  sent();
  const Save main = {12, 3, 150000, 19, 120};
  // One byte short of the main-save size: nothing is sent.
  scan(Save{12, 3, 150000, 19, 120, kAchMainSaveMin - 1}, false);
  EXPECT_TRUE(sent().empty()) << "87135 bytes is not the main save";
  // The thresholds the main save reaches: 12 wins pass 1 and 10, 120 cards pass 100, 150000 DP
  // passes 100000, and level 19 gives level_10 and level_20; a streak of 3 gives none.
  const std::vector<std::string> six = {event("wins_1"),    event("wins_10"),  event("cards_100"),
                                        event("dp_100000"), event("level_10"), event("level_20")};
  std::vector<std::string> want = six;
  want.push_back(presence("12 wins, 120 cards"));
  // The first scan also sends the presence, as the win count differs from before.
  scan(main, false);
  EXPECT_EQ(sent(), want);
  scan(main, false);
  EXPECT_EQ(sent(), six) << "every scan sends again; the presence only when wins changed";
  want = six;
  want.insert(want.begin(), kSaveLoaded);
  // With loaded set, save_loaded goes first; wins are unchanged, so again there is no presence.
  scan(main, true);
  EXPECT_EQ(sent(), want);

  // Wins 5 with streak 6 yield only save_loaded, and the next save with 100001 wins yields nothing
  // at all, not even a presence.
  scan(Save{5, 6, 0, 0, 0}, true);
  EXPECT_EQ(sent(), std::vector<std::string>{kSaveLoaded});
  scan(Save{100001, 0, 0, 0, 0}, false);
  EXPECT_TRUE(sent().empty());

  std::vector<std::string> all_levels = {event("level_10"), event("level_20"), event("level_30"), event("level_40"),
                                         event("level_50"), presence("0 wins, 0 cards")};
  // Level 98 yields all five level events, and the presence follows since wins differ from before.
  scan(Save{0, 0, 0, 98, 0}, false);
  EXPECT_EQ(sent(), all_levels);
  // Level 99 yields no level event, and wins are still 0, so no presence either.
  scan(Save{0, 0, 0, 99, 0}, false);
  EXPECT_TRUE(sent().empty());
  // Every threshold at once; the expected order is wins, streak, cards, dp, then the presence.
  scan(Save{250, 20, 500000, 0, 2000}, false);
  EXPECT_EQ(sent(), (std::vector<std::string>{event("wins_1"), event("wins_10"), event("wins_50"), event("wins_100"),
                                              event("wins_250"), event("streak_5"), event("streak_10"),
                                              event("streak_20"), event("cards_100"), event("cards_500"),
                                              event("cards_1000"), event("cards_2000"), event("dp_100000"),
                                              event("dp_500000"), presence("250 wins, 2000 cards")}));
}

TEST_F(AchEvents, MoviesAtOnceAndDeferred) {
  sent();
  std::string out = capture_stderr([] {
    ach_on_movie_open(0);    // a file without a sector is not veilslate_final, which this disc lacks
    ach_on_movie_open(300);  // no save seen yet: lost
    ach_on_movie_open(100);
    ach_on_movie_open(400);
  });
  // Both disc movies are logged and movie 400 maps to nothing; only credits is sent, as
  // morvath_win has no save yet to wait for.
  EXPECT_EQ(out, "[ach] filme morvath_finish -> evento morvath_win\n[ach] filme HM3_staffroll_a -> evento credits\n");
  EXPECT_EQ(sent(), std::vector<std::string>{event("credits")});
  // A later save does not bring back the morvath_win dropped before any save was seen.
  scan(Save{41, 0, 0, 0, 0}, false);
  EXPECT_EQ(sent().back(), presence("41 wins, 0 cards")) << "the lost event stays lost";

  const Save forty = {40, 0, 0, 0, 0}, forty_one = {41, 0, 0, 0, 0};
  // After this scan a save has been seen, so the next morvath movie is held back instead of
  // dropped.
  scan(forty, false);
  sent();
  // Held: nothing goes out at the movie itself.
  capture_stderr([] { ach_on_movie_open(300); });
  EXPECT_TRUE(sent().empty());
  scan(forty, true);  // a load leaves it armed
  // save_loaded, wins_1 and wins_10 for 40 wins.
  EXPECT_EQ(sent().size(), 3u);
  // 41 wins: wins_1, wins_10, the held morvath_win, then the presence.
  scan(forty_one, false);
  std::vector<std::string> got = sent();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], event("morvath_win")) << "after the threshold events, before the presence";
  EXPECT_EQ(got[3], presence("41 wins, 0 cards"));

  // Re-arms with a baseline of 40 wins; the scan without more wins then drops the held event, so
  // the rise to 41 after it sends none.
  scan(forty, false);
  sent();
  capture_stderr([] { ach_on_movie_open(300); });
  scan(forty, false);  // no more wins: dropped
  scan(forty_one, false);
  for (const std::string& l : sent()) EXPECT_EQ(l.find("morvath_win"), std::string::npos);
}

TEST_F(AchEvents, TestMoviesStandInForRowsZeroAndTwo) {
  // Reset before ach_start so the two variables set next are picked up by it.
  ach_events_reset();
  // With these two set, movie 400 ("other") counts as credits and movie 100 as the morvath movie,
  // as the expected log shows.
  set_env("HM_ACH_TEST_MOVIE", "other");
  set_env("HM_ACH_TEST_MORVATH", "HM3_staffroll_a");
  capture_stderr([] { ach_start(); });
  sent();
  // A save with 3 wins is seen first, so the morvath event is held rather than dropped.
  scan(Save{3, 0, 0, 0, 0}, false);
  sent();
  const std::string out = capture_stderr([] {
    ach_on_movie_open(400);
    ach_on_movie_open(100);
  });
  EXPECT_EQ(out, "[ach] filme HM3_staffroll_a -> evento credits\n[ach] filme morvath_finish -> evento morvath_win\n");
  EXPECT_EQ(sent(), std::vector<std::string>{event("credits")});
  // Four wins: wins_1 first, then the held morvath_win, then the presence.
  scan(Save{4, 0, 0, 0, 0}, false);
  EXPECT_EQ(sent()[1], event("morvath_win"));
}

// --- the client ---

class AchClient : public testing::Test {
 protected:
  // Each client test starts with a recorder that has a session; TearDown shuts the client so the
  // next connect is a first one.
  void SetUp() override { ach_recorder_reset(); }
  void TearDown() override { ach_shutdown(); }
  // Sets a game, connects and drains the hello; the ASSERT inside ends only this helper, not the
  // calling test.
  static void connect(AchMemReader reader = nullptr) {
    ach_set_game("g", "1");
    ASSERT_TRUE(ach_connect("psp-with-long-console-name", reader, nullptr));
    sent();
  }
};

TEST_F(AchClient, WithoutSessionNothingOpensOrSends) {
  // nullptr leaves the session variable unset.
  ach_recorder_reset(nullptr);
  EXPECT_FALSE(ach_connect("", nullptr, nullptr));
  EXPECT_FALSE(ach_connected());
  ach_event("x");
  ach_casual("y");
  ach_presence("z");
  ach_frame();
  EXPECT_TRUE(AchRecorder::sent.empty());
  // Set only after the failed attempt; the recorder's session stays empty, so the second connect
  // opened no channel.
  set_env("VL_SESSION", "now-set");
  EXPECT_FALSE(ach_connect("", nullptr, nullptr)) << "only the first connect tries";
  EXPECT_TRUE(AchRecorder::session.empty());
  // After a shutdown of a client that never connected, an event still sends nothing.
  ach_shutdown();
  ach_event("before connect");
  EXPECT_TRUE(AchRecorder::sent.empty());
}

TEST_F(AchClient, HelloCutsTheConsoleAndSendsTheNativeList) {
  // A nullptr description goes out as an empty string.
  ach_define_native(7, "Title", nullptr, 10);
  // 200 characters of game name are cut to 95, and an empty version leaves the version member out
  // of the hello.
  ach_set_game(std::string(200, 'g').c_str(), "");
  ASSERT_TRUE(ach_connect("psp-with-long-console-name", nullptr, nullptr));
  // The console name is cut to its first 15 characters, "psp-with-long-c".
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "{\"t\":\"hello\",\"sdk\":1,\"console\":\"psp-with-long-c\",\"memory\":false,\"game\":\"" +
                            std::string(95, 'g') + "\"}",
                        "{\"t\":\"native_list\",\"achievements\":[{\"id\":7,\"title\":\"Title\",\"description\":\"\","
                        "\"gamerscore\":10}]}"}));
  // The native list went out with the hello; a frame with the same list sends nothing.
  ach_frame();
  EXPECT_TRUE(sent().empty()) << "unchanged list is not sent again";
}

TEST_F(AchClient, FramingKeepsPartialLinesAndDropsAnOverlongBacklog) {
  connect();
  // Half a line: held until its line feed arrives.
  AchRecorder::queued = "{\"t\":\"li";
  ach_frame();
  EXPECT_TRUE(sent().empty());
  // Completes the held line as a list; "not json", an object without t and one with a numeric t
  // are skipped, the second list answers again, quiet turns quiet mode on, and the last list is
  // again left incomplete.
  AchRecorder::queued = "st\"}\nnot json\n{\"x\":1}\n{\"t\":5}\n{\"t\":\"list\"}\n{\"t\":\"quiet\"}\n{\"t\":\"list\"";
  ach_frame();
  // An empty list answers with all counts zero and no presence.
  const std::string ok = "{\"t\":\"list_ok\",\"rules\":0,\"boards\":0,\"presence\":false}";
  EXPECT_EQ(sent(), (std::vector<std::string>{ok, ok}));
  EXPECT_TRUE(ach_is_quiet());
  // Completes the list held from the previous frame.
  AchRecorder::queued = "}\n";
  ach_frame();
  EXPECT_EQ(sent(), std::vector<std::string>{ok});

  // Reads of at most 8192 bytes.
  AchRecorder::read_sizes.clear();
  // 20001 bytes are read in one frame as 8192 + 8192 + 3617.
  AchRecorder::queued = std::string(20000, ' ') + "\n";
  ach_frame();
  EXPECT_EQ(AchRecorder::read_sizes, (std::vector<uint32_t>{8192, 8192, 3617}));

  // More than the backlog without a line feed: dropped, and reading goes on.
  AchRecorder::queued = std::string(kAchBacklog + 100, 'x');
  ach_frame();
  AchRecorder::queued = "{\"t\":\"list\"}\n";
  ach_frame();
  EXPECT_EQ(sent(), std::vector<std::string>{ok});
}

TEST_F(AchClient, ListActivatesWithTheRuntimeAndReportsRejections) {
  connect();
  // Only rule 1 activates: rule 3 is already unlocked, rule 2 does not parse and is reported, and
  // rules with no or empty trigger, or an id of 1e300, -1 or a string, are left out silently.
  // Board 10 loads with an empty mem, board 12 is reported, and board 11 without mem is not
  // counted.
  AchRecorder::queued =
      R"({"t":"list","achievements":[{"id":1,"trigger":"0xH0010=5"},{"id":2,"trigger":"garbage"},)"
      R"({"id":3,"trigger":"0xH0011=1"},{"id":4},{"id":5,"trigger":""},{"id":1e300,"trigger":"0xH0010=5"},)"
      R"({"id":-1,"trigger":"0xH0010=5"},{"id":"6","trigger":"0xH0010=5"}],"unlocked":[3,1e300],)"
      R"("leaderboards":[{"id":10,"mem":"","start":"0xH0000=1","cancel":"0xH0000=2","submit":"0xH0000=3",)"
      R"("value":"0xH0001"},{"id":11,"start":"0xH0000=1","cancel":"0xH0000=2","submit":"0xH0000=3"},)"
      R"({"id":12,"mem":"garbage"}],"rich_presence":"Display:\nPlaying"})"
      "\n";
  ach_frame();
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"({"t":"broken","id":2,"why":"rule didn't parse"})",
                        R"({"t":"broken","board":12,"why":"leaderboard didn't parse"})",
                        R"({"t":"list_ok","rules":1,"boards":1,"presence":true})",
                    }));
  // A new list replaces the old one: its counts are zero, and the bad rich presence is reported
  // without an id.
  AchRecorder::queued = R"({"t":"list","rich_presence":"garbage"})"
                        "\n";
  ach_frame();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"t":"broken","why":"rich presence didn't parse"})",
                                              R"({"t":"list_ok","rules":0,"boards":0,"presence":false})"}));
  // ach_load_rules_json returns the number of rules loaded: 0 for text that is not JSON, 2 for two
  // good triggers.
  EXPECT_EQ(ach_load_rules_json("not json"), 0);
  EXPECT_EQ(ach_load_rules_json(R"({"achievements":[{"id":1,"trigger":"0xH0010=5"},{"id":2,"trigger":"0xH0010=6"}]})"),
            2);
}

// 256 bytes of fake guest memory.
uint8_t g_memory[0x100];
// Copies until size or the end of g_memory and returns the count, so a read near the end is short:
// address 250 with size 4 gives 4 bytes, address 254 with size 4 gives 2.
uint32_t read_memory(uint32_t address, uint8_t* buffer, uint32_t size, void*) {
  uint32_t n = 0;
  for (; n < size && address + n < sizeof g_memory; n++) buffer[n] = g_memory[address + n];
  return n;
}

TEST_F(AchClient, PeekNeedsAReader) {
  connect();
  // A valid peek while connected without a reader.
  AchRecorder::queued = "{\"t\":\"peek\",\"address\":0,\"size\":4,\"seq\":3}\n";
  ach_frame();
  EXPECT_TRUE(sent().empty()) << "no memory reader, no answer";
  // Closed so connect can run again, this time with a reader.
  ach_shutdown();

  // Byte i holds i, so the expected hex of any range is just its addresses.
  for (int i = 0; i < 0x100; i++) g_memory[i] = uint8_t(i);
  connect(read_memory);
  struct Case {
    const char* request;
    std::string hex_bytes;  // the bytes expected, as hex
  };
  // Hex of the bytes from..from+n-1, two lowercase digits each, as in the mem reply; hex_of(250,
  // 2) is "fafb".
  auto hex_of = [](int from, int n) {
    std::string s;
    char b[3];
    for (int i = from; i < from + n; i++) {
      snprintf(b, sizeof b, "%02x", i);
      s += b;
    }
    return s;
  };
  // A missing size reads 16 bytes; sizes of 1000 and -1 both end at the 256 bytes the reader has;
  // an address of 1e30 gives an empty hex, as does the request with no address; seq is echoed as
  // sent, 1.5 included, and left out when absent.
  const Case cases[] = {
      {R"({"t":"peek","address":16,"seq":7})", R"({"t":"mem","seq":7,"hex":")" + hex_of(16, 16) + "\"}"},
      {R"({"t":"peek","address":0,"size":1000})", R"({"t":"mem","hex":")" + hex_of(0, 256) + "\"}"},
      {R"({"t":"peek","address":0,"size":-1})", R"({"t":"mem","hex":")" + hex_of(0, 256) + "\"}"},
      {R"({"t":"peek","address":250,"size":2})", R"({"t":"mem","hex":"fafb"})"},
      {R"({"t":"peek","address":1e30,"size":2})", R"({"t":"mem","hex":""})"},
      {R"({"t":"peek","size":2,"seq":1.5})", R"({"t":"mem","seq":1.5,"hex":""})"},
  };
  for (const Case& c : cases) {
    AchRecorder::queued = std::string(c.request) + "\n";
    ach_frame();
    EXPECT_EQ(sent(), std::vector<std::string>{c.hex_bytes}) << c.request;
  }
}

TEST_F(AchClient, ARuleEvaluatedThroughTheReaderUnlocks) {
  // With all memory zero the trigger on address 0x10 is false.
  memset(g_memory, 0, sizeof g_memory);
  connect(read_memory);
  std::vector<uint32_t> unlocked;
  // The callback appends each unlocked id to the vector passed as user and returns 0.
  ach_set_unlock_callback(
      [](uint32_t id, void* user) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(id);
        return 0;
      },
      &unlocked);
  AchRecorder::queued = R"({"t":"list","achievements":[{"id":9,"trigger":"0xH0010=5"}]})"
                        "\n";
  ach_frame();
  sent();
  // Three frames with the condition false: no unlock.
  for (int i = 0; i < 3; i++) ach_frame();
  // "0xH0010=5" compares the byte at 0x10 with 5, so the rule becomes true at the next frame.
  g_memory[0x10] = 5;
  ach_frame();
  EXPECT_EQ(sent(), std::vector<std::string>{R"({"t":"unlock","id":9})"});
  EXPECT_EQ(unlocked, std::vector<uint32_t>{9});
  ach_frame();
  EXPECT_TRUE(sent().empty()) << "deactivated after the unlock";
  // Cleared because the user pointer refers to this test's local vector.
  ach_set_unlock_callback(nullptr, nullptr);
}

TEST_F(AchClient, PresenceIsSentOncePerText) {
  connect();
  // The repeated "a" is not sent again.
  ach_presence("a");
  ach_presence("a");
  const std::string long_text(300, 'p');
  // 300 characters are cut to 255, the same text again is not resent, and nullptr sends nothing.
  ach_presence(long_text.c_str());
  ach_presence(long_text.c_str());
  ach_presence(nullptr);
  EXPECT_EQ(sent(), (std::vector<std::string>{presence("a"), presence(std::string(255, 'p').c_str())}));
}

TEST_F(AchClient, SendersAndAFailedWriteClosingThePipe) {
  connect();
  // A nullptr event is dropped, while a nullptr casual reason goes out as an empty string.
  ach_event(nullptr);
  ach_event("e");
  ach_casual(nullptr);
  ach_save_loaded();
  ach_lboard_value(4, -12);
  ach_native_earlier(5);
  // native_unlock returns 0 while the pipe works.
  EXPECT_EQ(ach_native_unlock(6), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{event("e"), R"({"t":"casual","reason":""})", kSaveLoaded,
                                              R"({"t":"lboard","id":4,"value":-12})",
                                              R"({"t":"native","id":5,"earlier":true})", R"({"t":"native","id":6})"}));
  // The next write fails: the client disconnects and the recorder's channel is closed.
  AchRecorder::fail_write = true;
  ach_event("lost");
  EXPECT_FALSE(ach_connected());
  EXPECT_FALSE(AchRecorder::opened);
  AchRecorder::fail_write = false;
  // Queued after the close; its 13 bytes are still there afterwards, and the event sent after it
  // is dropped.
  AchRecorder::queued = "{\"t\":\"list\"}\n";
  ach_frame();
  ach_event("after");
  EXPECT_TRUE(AchRecorder::sent.empty());
  EXPECT_EQ(AchRecorder::queued.size(), 13u) << "a closed pipe is not read";
  EXPECT_FALSE(ach_connect("", nullptr, nullptr)) << "no reconnection";
}

TEST_F(AchClient, AFailedPeekClosesThePipe) {
  connect();
  // The wait for pending input fails on the next frame, which also disconnects.
  AchRecorder::fail_waiting = true;
  ach_frame();
  EXPECT_FALSE(ach_connected());
}

}  // namespace
