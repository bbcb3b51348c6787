// The title module's loop and title screen against the fake game: the start
// choice and the tick loop, the screen switch over every id, the tick's steps
// and frame count, the logo sequence, the language step, the colour fade and
// its collector; the title picture, its menu with the quit row answered No,
// the data and language flow, the opening menu's entry, list and input, and
// aligned text.
#include "title_game.h"

namespace {

using namespace titletest;
using S = TitleScreenState;
using L = TitleList;

// The address MainGame's constructor gives as the answer of import 0xF5E3080C; press() writes the
// button word four bytes past it, and Tick stores this address in title_pad.
constexpr u32 kPadRecord = 0x09000000;
// Every module offset the replacements may call; the constructor registers each one with at(), so
// a call lands on an answer of 0 unless a test gives that offset a different answer.
constexpr u32 kOffsets[] = {
    0x230,  0x26B8, 0x2F08,  0x25A8, 0x2700,  0x4BA0,  0x4B50,  0x6A84,  0x4814,  0x47E8,  0x4808, 0x64DC, 0x6568,
    0x74D8, 0x7560, 0x7B28,  0x7CB4, 0x3EF0,  0x4FAC,  0x55C0,  0x4994,  0x80C,   0xC44,   0xFA0,  0x12F0, 0x6B18,
    0x6B64, 0x7A8,  0x1E2E4, 0x1E1FC, 0x1E264, 0x5E84, 0x6FCC, 0x6A10, 0x78C8, 0x7A2C,
    // screen entries and steps
    0x3144, 0x3274, 0x3394,  0x7190, 0xF5D0,  0xBDCC,  0x5C0,   0x1E5C0, 0x7D8C,  0x10464, 0x8BC8, 0xADE8, 0x1790,
    0x18F4, 0x1B68, 0x2004,  0x1CD0, 0x1E3C,  0x19A0,  0x29B0,  0x21F0,  0xB5F4,  0x323C,  0x3308, 0x36AC, 0x707C,
    0xF524, 0xBD7C, 0x358,   0x1E34C, 0x7D04, 0x8B04,  0xAC8C,  0x16F4,  0x1848,  0x1AC8,  0x1F40, 0x1C30, 0x1D94,
    0x5EE4, 0x6134, 0x61C0,  0x11FC4, 0x2964, 0x6450,  0x2148,  0xB5E8};
// Every import the replacements may call, registered in the same way and answering 0 until a test
// overrides one.
constexpr u32 kNids[] = {0xED2013FB, 0x88B6C7F0, 0xC2E59A21, 0xF1BC43DB, 0xF5E3080C, 0x8171F765, 0xC721E899,
                         0x31454993, 0x13A4081A, 0x6FFA2A28, 0x778817A2, 0x1F710553, 0x5836AFF1, 0x4E3BEA66,
                         0x2AE3C0AD, 0x60054052, 0x0D3E2FA6, 0x6367AE39, 0x4433B331, 0xB80F59AD, 0x8F7249A7,
                         0xA045CACE, 0xBE3756D0, 0x66F8E113, 0x558B2DCB, 0x831C5769};

// Arguments as the call lists show them: small numbers in decimal.
std::string num(u32 v) {
  // Sixteen bytes hold "0x" plus eight hex digits and the terminator.
  char buf[16];
  // Values below 100000 print in decimal and all others in hex: 20137 prints as "20137", while
  // 0x1F111 (127249) prints as "0x1f111", so expected lines can be written as they read.
  snprintf(buf, sizeof buf, v < 100000 ? "%u" : "0x%x", v);
  return buf;
}

// The fake game with every function these replacements call answering 0;
// the pad record at kPadRecord.
struct MainGame : TitleGame {
  // Registering everything up front means a replacement that calls an offset no test mentions
  // still gets a defined answer rather than an unregistered call.
  MainGame() {
    for (u32 o : kOffsets) at(o);
    for (u32 n : kNids) import(n);
    import(0xF5E3080C).returns(kPadRecord);
  }
  // Each call as "@offset args" or "nid xxxxxxxx args"; trailing zero
  // arguments left out; "-" for a call that saw the argument registers as the
  // run or the call before left them.
  Lines described(const std::vector<u32>& run_args = {}) const {
    // Builds one text line per recorded call, in call order, so a test compares the whole call
    // sequence with a single EXPECT_EQ.
    Lines out;
    for (size_t i = 0; i < k.calls.size(); ++i) {
      const kit::Call& c = k.calls[i];
      char buf[64];
      if (c.nid)
        snprintf(buf, sizeof buf, "nid %08x", c.nid);
      else
        snprintf(buf, sizeof buf, "@%x", c.offset);
      std::string line = buf;
      // The argument registers this call would see if nothing between it and the previous call had
      // written them.
      std::vector<u32> before = poisoned(static_cast<u32>(i));
      // For the first call, the registers are those the run started with: run_args padded with
      // zeros to eight.
      if (i == 0) {
        before.assign(8, 0);
        for (size_t a = 0; a < run_args.size() && a < 8; ++a) before[a] = run_args[a];
      }
      // The first call is compared only when the run was given arguments, so a run without
      // arguments never prints "-" on its first line.
      const bool untouched = i > 0 || !run_args.empty();
      // Only imports collapse to "-"; calls to module offsets always list their arguments, even
      // when they only pass the registers along.
      if (c.nid && untouched && std::equal(before.begin(), before.end(), c.a)) {
        out.push_back(line + " -");
        continue;
      }
      // Trailing zero arguments are dropped: arguments {5, 0, ...} print as "@26b8 5", and a call
      // whose arguments are all zero prints only its name, as "@230" does.
      int last = 7;
      while (last >= 0 && c.a[last] == 0) --last;
      for (int a = 0; a <= last; ++a) {
        line += ' ';
        line += num(c.a[a]);
      }
      out.push_back(line);
    }
    return out;
  }
  // The button word sits at +4 of the pad record, the record the pad import hands to the code
  // under test.
  void press(u32 buttons) { guest_write32(kPadRecord + 4, buttons); }
};

// Always hex, unlike num(); used for module addresses such as g.base + 0x318, which would
// otherwise print in decimal.
std::string hexs(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// --- the loop ---

TEST(TitleMain, MainChoosesTheStartByKindOriginAndExtra) {
  // A row is one start request: kind, origin and extra are the three halfwords written at
  // TitleStartArgs.
  struct Row {
    u16 kind, origin, extra;
    u8 from;                // byte +280 of origin 6's record
    std::string start;      // the StartLogoWith call, or empty
    bool record, screen40;  // the record asked for; first start on screen 40
  };
  // Only kinds 0 and 1 move the screen to 40. Kind 2 picks its StartLogoWith arguments by origin.
  // For example, origin 4 with extra 3 gives "@26b8 9 5". With origin 6, the record byte at +280
  // decides, and a value of 2 passes the byte at +290 (119) as the second argument.
  const Row rows[] = {
      {0, 6, 1, 0, "", false, true},
      {1, 2, 0, 0, "", false, true},
      {3, 6, 0, 0, "", false, false},
      {3, 6, 1, 0, "@26b8 5", false, false},
      {3, 2, 1, 0, "", false, false},
      {2, 2, 1, 0, "@26b8 3", false, false},
      {2, 2, 0, 0, "@26b8 5", false, false},
      {2, 4, 2, 0, "@26b8 26", false, false},
      {2, 4, 3, 0, "@26b8 9 5", false, false},
      {2, 6, 0, 5, "@26b8 5", true, false},
      {2, 6, 0, 2, "@26b8 24 119", true, false},  // the byte at +290
      {2, 6, 0, 9, "@26b8 9", true, false},
      {2, 14, 0, 0, "@26b8 9 6", false, false},
      {2, 7, 0, 0, "@26b8 5", false, false},
      {4, 6, 1, 0, "", false, false},
      {0xFFFF, 2, 1, 0, "", false, false},
  };
  // Each row gets a fresh game so calls and memory from one row cannot leak into the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.origin) + "/" + std::to_string(row.extra));
    MainGame g;
    // The address import 0x88B6C7F0 answers; the row bytes are written at +280 and +290 of it.
    constexpr u32 kRecord = 0x09010000;
    g.import(0x88B6C7F0).returns(kRecord);
    // The tick answers 41 on its first call, so Main leaves its loop after one tick and returns
    // 41.
    g.at(0x2F08).returns(41);
    g.load();
    guest_write16(TitleStartArgs::addr, row.kind);
    guest_write16(TitleStartArgs::addr + 2, row.origin);
    guest_write16(TitleStartArgs::addr + 6, row.extra);
    guest_write8(kRecord + 280, row.from);
    guest_write8(kRecord + 283, 0x11);
    guest_write8(kRecord + 290, 119);
    // A marker value: a row that does not set the screen leaves 0x1234 visible, so the check below
    // tells the screen-40 rows apart.
    set_state16(S::screen, 0x1234);
    const kit::Result r = g.run("libtitle.Main");
    // Every start begins with these two calls, whatever the row.
    Lines want = {"@230", "nid ed2013fb 0x9b29758"};
    if (row.record) want.push_back("nid 88b6c7f0 -");
    if (!row.start.empty()) want.push_back(row.start);
    // Issued after any start call, with 13 and two addresses inside the module itself.
    want.push_back("nid c2e59a21 13 " + hexs(g.base + 0x318) + " " + hexs(g.base + 0x320));
    want.push_back("@2f08");
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(r.v0, 41u);
    EXPECT_EQ(state16(S::screen), row.screen40 ? 40u : 0x1234u);
    // The list kind becomes 5 only for kind 2 with origin 14; all other rows leave it at 0.
    EXPECT_EQ(guest_read32(title_list_kind), row.origin == 14 && row.kind == 2 ? 5u : 0u);
  }
}

// Only an exact 41 ends the loop. Here the tick answers 0, 40, 0x10029 (low halfword 41) and
// 0xFFFFFFD7 (-41) before 41, which gives five ticks with an 0xF1BC43DB call after each of the
// first four.
TEST(TitleMain, MainTicksUntilATickAnswers41) {
  MainGame g;
  g.at(0x2F08).then(0).then(40).then(41 + 0x10000).then(0xFFFFFFD7).then(41).returns(7);
  g.load();
  // Kind 3 with origin 0 starts no logo, so the expected list holds only the fixed opening calls
  // and the ticks.
  guest_write16(TitleStartArgs::addr, 3);
  const kit::Result r = g.run("libtitle.Main");
  Lines want = {"@230", "nid ed2013fb 0x9b29758", "nid c2e59a21 13 " + hexs(g.base + 0x318) + " " + hexs(g.base + 0x320)};
  for (int i = 0; i < 4; ++i) {
    want.push_back("@2f08");
    // "-" shows this import is reached with the registers exactly as the tick call left them.
    want.push_back("nid f1bc43db -");
  }
  want.push_back("@2f08");
  EXPECT_EQ(g.described(), want);
  EXPECT_EQ(r.v0, 41u);
}

// --- the screen switch ---

TEST(TitleMain, SwitchScreenCallsEachScreensEntry) {
  // Three distinct values so each shows where it passes through; a1 exceeds 100000 and prints as
  // hex, while a2 and a3 print as 8738 and 13107.
  constexpr u32 a1 = 0x1F111, a2 = 0x2222, a3 = 0x3333;
  // The entry calls by screen id; "P" stands for the switch's own a0 to a3.
  struct Row {
    u32 id;
    Lines calls;
    u32 v0;
  };
  // Most entries return their id. Ids 20 and 27 to 35, 37 and 38 return 41; id 14 returns what
  // @2700 answers (0x5A5A, set below). Ids above 41 return their halfword sign-extended: 0xFFFF
  // gives 0xFFFFFFFF and 0x8000 gives 0xFFFF8000.
  const Row rows[] = {
      {0, {}, 0},
      {1, {}, 1},
      {2, {"@323c A0"}, 2},
      {3, {"@3308 P"}, 3},
      {4, {"@36ac A0"}, 4},
      {5, {"@707c P"}, 5},
      {6, {"@f524 P"}, 6},
      {7, {}, 7},
      {8, {"@bd7c P"}, 8},
      {9, {"@358 A0 0x1f111"}, 9},
      {10, {}, 10},
      {11, {}, 11},
      {12, {"@1e34c P"}, 12},
      {13, {"@7d04 P"}, 13},
      {14, {"nid 2ae3c0ad 25108", "@2700 9 9"}, 0x5A5A},
      {15, {}, 15},
      {16, {}, 16},
      {17, {"@8b04 P"}, 17},
      {18, {}, 18},
      {19, {"@ac8c P"}, 19},
      {20, {"@5e84 4 61713"}, 41},
      {21, {"@16f4 P"}, 21},
      {22, {"@1848 P"}, 22},
      {23, {"@1ac8 P"}, 23},
      {24, {"@1f40 P"}, 24},
      {25, {"@1c30 P"}, 25},
      {26, {"@1d94 P"}, 26},
      {27, {"@6fcc"}, 41},
      {28, {"@6fcc 1"}, 41},
      {29, {"@1848 P"}, 29},
      {30, {"@1848 P"}, 30},
      {31, {"nid 4433b331 -", "@5e84 2"}, 41},
      {32, {"@5ee4 P"}, 41},
      {33, {"@6134 P"}, 41},
      {34, {"nid b80f59ad -", "@6a10 P", "@61c0"}, 41},
      {35, {"@11fc4 P"}, 41},
      {36, {"@2964 P"}, 36},
      {37, {"nid 8f7249a7 1", "@5e84 14"}, 41},
      {38, {"@6450 P"}, 41},
      {39, {"@2148 P"}, 39},
      {40, {"@b5e8 P"}, 40},
      {41, {}, 41},
      {0xFFFF, {}, 0xFFFFFFFF},
      {0x8000, {}, 0xFFFF8000},
  };
  // With 0x30000 ORed in, the same rows still expect the same calls and results, so only the low
  // halfword chooses the screen. The calls, though, receive the full a0, printed for example as
  // "0x30002".
  for (u32 high : {0u, 0x30000u}) {
    for (const Row& row : rows) {
      const u32 a0 = row.id | high;
      SCOPED_TRACE(hexs(a0));
      MainGame g;
      g.at(0x2700).returns(0x5A5A);
      g.load();
      const kit::Result r = g.run("libtitle.SwitchScreen", {a0, a1, a2, a3});
      Lines want;
      for (std::string line : row.calls) {
        // "P" expands to a0 and the three fixed arguments; "A0" becomes a0 and keeps the rest, so
        // id 9's "@358 A0 0x1f111" becomes "@358 9 0x1f111".
        const size_t p = line.find(" P"), q = line.find(" A0");
        if (p != std::string::npos) line = line.substr(0, p) + " " + num(a0) + " 0x1f111 8738 13107";
        if (q != std::string::npos) line = line.substr(0, q) + " " + num(a0) + line.substr(q + 3);
        want.push_back(line);
      }
      // Passing the run arguments lets an import that repeats them collapse to "-".
      EXPECT_EQ(g.described({a0, a1, a2, a3}), want);
      EXPECT_EQ(r.v0, row.v0);
    }
  }
}

// --- the tick ---

TEST(TitleMain, TickRunsTheStepOfTheScreenUpdateFlowLeaves) {
  // One row per screen id as UpdateFlow leaves it; screen 4 is missing because it has its own test
  // below.
  struct Row {
    u32 screen;
    std::string step;  // the step call, or empty
    bool answers;      // its result is the tick's
  };
  // Only screens 24, 26, 29, 30 and 36 return their step's result; 24, 29 and 30 also pass the
  // screen id to the step.
  const Row rows[] = {
      {0, "@3144", false},   {1, "", false},         {2, "@3274", false},  {3, "@3394", false},
      {5, "@7190", false},   {6, "@f5d0", false},    {7, "", false},       {8, "@bdcc", false},
      {9, "@5c0", false},    {10, "", false},        {11, "", false},      {12, "@1e5c0", false},
      {13, "@7d8c", false},  {14, "@10464", false},  {15, "", false},      {16, "", false},
      {17, "@8bc8", false},  {18, "", false},        {19, "@ade8", false}, {20, "", false},
      {21, "@1790", false},  {22, "@18f4", false},   {23, "@1b68", false}, {24, "@2004 24", true},
      {25, "@1cd0", false},  {26, "@1e3c", true},    {27, "", false},      {28, "", false},
      {29, "@19a0 29", true}, {30, "@19a0 30", true}, {31, "", false},     {32, "", false},
      {33, "", false},       {34, "", false},        {35, "", false},      {36, "@29b0", true},
      {37, "", false},       {38, "", false},        {39, "@21f0", false}, {40, "@b5f4", false},
      {41, "", false},       {0xFFFF, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    MainGame g;
    // UpdateFlow switches to the row's screen; the step moves on to screen 3.
    g.at(0x25A8).answers([&](CpuContext* c) {
      set_state16(S::screen, row.screen);
      c->gpr[R_V0] = 0x600D;
    });
    // Every step switches to screen 3 and answers 0x57E9. A last_screen of 3 thus proves it is
    // recorded after the step, and a tick result of 0x57E9 proves the step's answer was kept.
    for (u32 o : {0x3144u, 0x3274u, 0x3394u, 0x7190u, 0xF5D0u, 0xBDCCu, 0x5C0u, 0x1E5C0u, 0x7D8Cu, 0x10464u, 0x8BC8u,
                  0xADE8u, 0x1790u, 0x18F4u, 0x1B68u, 0x2004u, 0x1CD0u, 0x1E3Cu, 0x19A0u, 0x29B0u, 0x21F0u, 0xB5F4u})
      g.at(o).answers([](CpuContext* c) {
        set_state16(S::screen, 3);
        c->gpr[R_V0] = 0x57E9;
      });
    g.load();
    set_state16(S::screen, 17);
    // The step is never changed by these fakes, so last_step must come out as 6 in every row.
    set_state16(S::step, 6);
    // The frame count before the tick; it must read 101 afterwards.
    guest_write32(S::addr, 100);
    const kit::Result r = g.run("libtitle.Tick");
    Lines want = {"nid f5e3080c", "@25a8"};
    if (!row.step.empty()) want.push_back(row.step);
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(r.v0, row.answers ? 0x57E9u : 0x600Du);
    EXPECT_EQ(guest_read32(title_pad), kPadRecord);
    EXPECT_EQ(state16(S::last_screen), row.step.empty() ? row.screen : 3u);
    EXPECT_EQ(state16(S::last_step), 6u);
    EXPECT_EQ(guest_read32(S::addr), 101u);
  }
}

TEST(TitleMain, TickCountsFramesFrom0To65535) {
  struct Row {
    u32 before, after;
  };
  // The count is incremented, then reset to 0 when the result, read as signed, exceeds 65535:
  // 65535 becomes 0 and 0x7FFFFFFE becomes 0, but 0x7FFFFFFF becomes 0x80000000 because that is
  // negative, and 0xFFFFFFFF wraps to 0.
  for (const Row& row : {Row{0, 1}, Row{65534, 65535}, Row{65535, 0}, Row{0x7FFFFFFE, 0}, Row{0x7FFFFFFF, 0x80000000},
                         Row{0xFFFFFFFF, 0}}) {
    MainGame g;
    g.load();
    // Screen 1 has no step, so only the frame count is affected.
    set_state16(S::screen, 1);
    guest_write32(S::addr, row.before);
    g.run("libtitle.Tick");
    EXPECT_EQ(guest_read32(S::addr), row.after) << row.before;
  }
}

TEST(TitleMain, TickOnScreen4SwitchesOnceTheLogoIsLoadedAndScreen5ClearsTheSkipFirst) {
  // With step 0 the tick only reads the pad and runs the flow; steps 1 and 3 add a call to @2700
  // with 5.
  for (u16 step : {0, 1, 3}) {
    MainGame g;
    g.load();
    set_state16(S::screen, 4);
    set_state16(S::step, step);
    g.run("libtitle.Tick");
    EXPECT_EQ(g.described(), step ? (Lines{"nid f5e3080c", "@25a8", "@2700 5"}) : (Lines{"nid f5e3080c", "@25a8"}));
  }
  MainGame g;
  // Starts at 0xFFFF so a step that never ran would fail the check below, as would a skip word
  // cleared only after the step.
  u32 skip_seen = 0xFFFF;
  g.at(0x7190).answers([&](CpuContext*) { skip_seen = guest_read32(title_logo_skip); });
  g.load();
  set_state16(S::screen, 5);
  // Set before the tick; the step must already see 0, so the tick clears the skip before calling
  // @7190.
  guest_write32(title_logo_skip, 1);
  g.run("libtitle.Tick");
  EXPECT_EQ(skip_seen, 0u);
}

// --- the logo sequence ---

TEST(TitleMain, LogoSequenceBySkipStepAndTime) {
  struct Row {
    const char* what;
    u16 step;
    u32 skip;
    u8 skippable;
    u16 phase;
    u32 pressed, time, language;
    Lines calls;
    u16 step_after;
    u32 skip_after, time_after;
    u16 phase_after;
  };
  const std::string pad = "nid f5e3080c", mask = "nid 8171f765";
  // Counters compare before counting. At step 1, a time of 60 becomes 61 and the step stays, while
  // 61 moves on to step 2 and resets the time. Step 4 uses the same limit of 60; step 7 waits
  // above 300, or from 90 when skipping.
  const Row rows[] = {
      {"START at step 1 before skippable: nothing", 1, 0, 0, 0, 8, 5, 1, {pad}, 1, 0, 6, 0},
      {"START at step 1 once skippable: skip", 1, 0, 1, 3, 8, 5, 1,
       {pad, "nid c721e899 -", "@4ba0 1 7 5"}, 2, 1, 0, 0},
      {"confirm at step 1 once skippable: skip", 1, 0, 1, 3, 0x4000, 5, 1,
       {pad, mask, "nid c721e899 -", "@4ba0 1 7 5"}, 2, 1, 0, 0},
      {"other button at step 1 once skippable", 1, 0, 1, 0, 0x1, 5, 1, {pad, mask}, 1, 0, 6, 0},
      {"step 1 after 61 frames", 1, 0, 0, 0, 0, 61, 1, {pad}, 2, 0, 0, 0},
      {"step 1 at 60 frames", 1, 0, 0, 0, 0, 60, 1, {pad}, 1, 0, 61, 0},
      {"step 0: time cleared, skip goes to 1", 0, 1, 0, 0, 0, 9, 1, {pad}, 1, 1, 0, 0},
      {"step 0 without skip", 0, 0, 0, 0, 8, 9, 1, {pad}, 0, 0, 0, 0},
      {"step 2 while fading", 2, 1, 0, 1, 0, 9, 1, {pad}, 2, 1, 9, 1},
      {"step 2 skipping", 2, 1, 0, 0, 0, 9, 1, {pad, "@4ba0 1 30 5"}, 2, 1, 0, 0},
      {"step 2 language 1", 2, 0, 0, 0, 0, 9, 1, {pad, "nid 31454993 -", "@4ba0 1 30 4"}, 2, 0, 0, 0},
      {"step 2 language 0", 2, 0, 0, 0, 0, 9, 0, {pad, "nid 31454993 -", "@4ba0 3 30 4095 4094"}, 2, 0, 0, 0},
      {"step 3 START: skippable, fade, next step", 3, 0, 0, 0, 8, 9, 1, {pad, "@4ba0 2 30 4095 4094"}, 4, 1, 0, 0},
      {"step 3 confirm asks the mask twice once skippable", 3, 0, 1, 1, 0x4000, 9, 1, {pad, mask, mask}, 4, 1, 0,
       1},
      {"step 3 nothing pressed, fading", 3, 0, 0, 1, 0, 9, 1, {pad, mask}, 3, 0, 9, 1},
      {"step 4 skipping", 4, 1, 1, 2, 0, 9, 1, {pad, mask, "nid c721e899 -", "@4ba0 1 7 5"}, 5, 1, 0, 0},
      {"step 4 after 61 frames", 4, 0, 1, 0, 0, 61, 1, {pad, mask, mask, "@4ba0 1 30 4"}, 5, 0, 0, 0},
      {"step 4 counting", 4, 0, 1, 0, 0, 12, 1, {pad, mask, mask}, 4, 0, 13, 0},
      {"step 5 clears the skip", 5, 1, 1, 0, 0, 12, 1, {pad, mask}, 5, 0, 12, 0},
      {"step 6 clears the skip", 6, 1, 0, 0, 0, 12, 1, {pad}, 6, 0, 12, 0},
      {"step 8 clears the skip", 8, 1, 0, 0, 0, 12, 1, {pad}, 8, 0, 12, 0},
      {"step 7 before 90 frames clears the skip", 7, 1, 1, 0, 0, 89, 1, {pad, mask}, 7, 0, 90, 0},
      {"step 7 skipping after 90", 7, 1, 1, 0, 0, 90, 1, {pad, mask, "@4ba0 1 30 3"}, 8, 1, 0, 0},
      {"step 7 after 300", 7, 0, 0, 0, 0, 301, 1, {pad, mask, "@4ba0 1 30 3"}, 8, 0, 0, 0},
      {"step 7 waiting", 7, 0, 0, 0, 0, 200, 1, {pad, mask}, 7, 0, 201, 0},
      {"step 9: nothing", 9, 1, 1, 0, 0, 5, 1, {pad, mask}, 9, 1, 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MainGame g;
    // With a mask of 0xC000, the confirm button 0x4000 counts and button 0x1 does not; START (8)
    // is tested before the mask is asked for.
    g.import(0x8171F765).returns(0xC000);
    // Steps 2 to 4 pass different fade arguments for language 0 and language 1, as the step 2 rows
    // show.
    g.import(0x31454993).returns(row.language);
    g.load();
    g.press(row.pressed);
    set_state16(S::step, row.step);
    set_state16(S::phase, row.phase);
    guest_write32(title_logo_skip, row.skip);
    guest_write8(title_logo_skippable, row.skippable);
    // The screen time sits at a fixed offset from the state block; each row sets it and checks it
    // afterwards.
    guest_write32(S::addr + S::screen_time, row.time);
    g.run("libtitle.LogoSequence");
    EXPECT_EQ(g.described(), row.calls);
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(state16(S::last_step), row.step_after);
    EXPECT_EQ(guest_read32(title_logo_skip), row.skip_after);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.time_after);
    EXPECT_EQ(state16(S::phase), row.phase_after);
    // Step 3 sets the skippable byte to 1 whether or not it was already set; every other row
    // leaves it as it was.
    EXPECT_EQ(guest_read8(title_logo_skippable), row.step == 3 ? 1 : row.skippable);
  }
}

// --- the language step ---

TEST(TitleMain, LanguageStepLoadsWaitsForTheSaveCheckAndLeavesForScreen0) {
  struct Row {
    u16 step;
    u32 ready, save, done;
    Lines calls;
    u16 step_after, draw_mode, screen;
  };
  // The save-check import is read at step 2. A value of 3 falls back to step 0 with draw mode 2; 2
  // copies the language (4) into title_language and goes on to step 3; 1 keeps waiting. Step 3
  // leaves for screen 0 once 0x4E3BEA66 answers nonzero.
  const Row rows[] = {
      {0, 0, 0, 0, {"nid 13a4081a 1", "@6a84 1", "nid 13a4081a"}, 1, 7, 9},
      {1, 0, 0, 0, {"nid 6ffa2a28 3 20137"}, 1, 7, 9},
      {1, 1, 0, 0, {"nid 6ffa2a28 3 20137"}, 2, 7, 9},
      {2, 0, 3, 0, {"nid 778817a2"}, 0, 2, 9},
      {2, 0, 2, 0, {"nid 778817a2", "nid 31454993 -", "nid 1f710553 4", "nid 5836aff1 -"}, 3, 7, 9},
      {2, 0, 1, 0, {"nid 778817a2"}, 2, 7, 9},
      {3, 0, 0, 0, {"nid 4e3bea66"}, 3, 7, 9},
      {3, 0, 0, 1, {"nid 4e3bea66"}, 0, 0, 0},
      {4, 1, 2, 1, {}, 4, 7, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + " " + std::to_string(row.save));
    MainGame g;
    g.import(0x6FFA2A28).returns(row.ready);
    g.import(0x778817A2).returns(row.save);
    g.import(0x4E3BEA66).returns(row.done);
    g.import(0x31454993).returns(4);
    g.load();
    // 0x4EA9 is 20137, the second argument the readiness import is expected to receive at step 1.
    guest_write32(title_heap, 0x4EA9);
    guest_write16(title_draw_mode, 7);
    set_state16(S::screen, 9);
    set_state16(S::step, row.step);
    g.run("libtitle.LanguageStep");
    EXPECT_EQ(g.described(), row.calls);
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(guest_read16(title_draw_mode), row.draw_mode);
    EXPECT_EQ(state16(S::screen), row.screen);
    // Only the step 2 row with save value 2 writes the language; every other row leaves it at 0.
    EXPECT_EQ(guest_read32(title_language), row.save == 2 && row.step == 2 ? 4u : 0u);
  }
}

// --- the colour fade ---

constexpr u32 kFade = TitleColourFade::addr, kTarget = title_tint;

// The fade record: target address at +0, start and end colours at +4 and +8, step count and steps
// done as halfwords at +12 and +14, active flag at +16. The target is seeded with the start
// colour.
void set_fade(u32 target, u32 start, u32 end, u16 steps, u16 done, u16 active) {
  guest_write32(kFade, target);
  guest_write32(kFade + 4, start);
  guest_write32(kFade + 8, end);
  guest_write16(kFade + 12, steps);
  guest_write16(kFade + 14, done);
  guest_write16(kFade + 16, active);
  guest_write32(target, start);
}

// One channel as the fade computes it: each term divided on its own.
u32 expected_colour(u32 start, u32 end, u32 steps, u32 n) {
  // Worked for a channel of 0x40 going to 0xFF over 15 steps, at n = 1: 14*64/15 = 59 and 1*255/15
  // = 17, giving 76 = 0x4C. Dividing each term separately is what lets a channel drop below both
  // ends.
  u32 c = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const u32 a = (start >> shift) & 0xFF, b = (end >> shift) & 0xFF;
    // The % 256 keeps the sum inside its byte before it is shifted into place.
    c |= (((steps - n) * a / steps + n * b / steps) % 256) << shift;
  }
  return c;
}

TEST(TitleMain, StepColourFadeRunsItsStepsAndEndsOnTheEndColour) {
  MainGame g;
  g.load();
  set_fade(kTarget, 0xFF404040, 0xFFFFFFFF, 15, 0, 1);
  // The fade answers 1 while steps remain and 0 on the fifteenth, the step that lands exactly on
  // the end colour.
  for (u32 n = 1; n <= 15; ++n) {
    const kit::Result r = g.check("libtitle.StepColourFade", {kFade});
    EXPECT_EQ(r.v0, n < 15 ? 1u : 0u) << n;
    EXPECT_EQ(guest_read32(kTarget), expected_colour(0xFF404040, 0xFFFFFFFF, 15, n)) << n;
    if (n == 1) {
      EXPECT_EQ(guest_read32(kTarget), 0xFF4C4C4Cu);  // by hand: 896 / 15 + 255 / 15 = 59 + 17
    }
  }
  EXPECT_EQ(guest_read32(kTarget), 0xFFFFFFFFu);
  // Read as one word, this checks that the step count and the done count both end at 0.
  EXPECT_EQ(guest_read32(kFade + 12), 0u);
  EXPECT_EQ(guest_read16(kFade + 16), 0u);
  // Finished: the active halfword (0) comes back and nothing is written.
  EXPECT_EQ(g.check("libtitle.StepColourFade", {kFade}).v0, 0u);

  // White to white: the two truncated terms lose one at step 3.
  set_fade(kTarget, 0xFFFFFFFF, 0xFFFFFFFF, 7, 0, 1);
  std::vector<u32> seen;
  for (int i = 0; i < 7; ++i) {
    g.check("libtitle.StepColourFade", {kFade});
    seen.push_back(guest_read32(kTarget));
  }
  EXPECT_EQ(seen[2], 0xFEFEFEFEu);
  EXPECT_EQ(seen[6], 0xFFFFFFFFu);
}

TEST(TitleMain, StepColourFadeWithoutStepsOrNotActive) {
  MainGame g;
  g.load();
  // Zero steps: the fade jumps straight to the end colour, adds one to the done count (5 becomes
  // 6) and clears the active flag.
  set_fade(kTarget, 0xFF404040, 0x11223344, 0, 5, 1);
  kit::Result r = g.check("libtitle.StepColourFade", {kFade});
  EXPECT_EQ(r.v0, 0u);
  EXPECT_EQ(guest_read32(kTarget), 0x11223344u);
  EXPECT_EQ(guest_read16(kFade + 14), 6u);
  EXPECT_EQ(guest_read16(kFade + 16), 0u);

  // An active value of 2 is returned as it stands and no memory changes, which r.changed being
  // empty proves.
  set_fade(kTarget, 0xFF404040, 0x11223344, 15, 3, 2);
  r = g.check("libtitle.StepColourFade", {kFade});
  EXPECT_EQ(r.v0, 2u);
  EXPECT_TRUE(r.changed.empty());
}

TEST(TitleMain, StepColourFadeCollectorReportsATargetOnlyInUserMemory) {
  struct Row {
    u32 target;
    Ranges ranges;
  };
  // The six bytes from +12 are always reported. The target word is added only for addresses from
  // 0x08800000 up to 0x09FFFFFC: 0x087FFFFC and 0x0A000000 fall outside, as does 0x89B29770 when
  // read as a signed word.
  const Row rows[] = {
      {0x09B29770, {{kFade + 12, 6}, {0x09B29770, 4}}},
      {0x08800000, {{kFade + 12, 6}, {0x08800000, 4}}},
      {0x09FFFFFC, {{kFade + 12, 6}, {0x09FFFFFC, 4}}},
      {0x087FFFFC, {{kFade + 12, 6}}},
      {0x0A000000, {{kFade + 12, 6}}},
      {0x89B29770, {{kFade + 12, 6}}},  // negative as a signed word
  };
  for (const Row& row : rows) {
    guest_write32(kFade, row.target);
    SwapRanges ranges;
    // The collector is called directly with only a0 set, so it is tested without running the fade.
    CpuContext cpu{};
    cpu.gpr[R_A0] = kFade;
    SwapCtx ctx{&cpu, nullptr, 0};
    TitleGame::record("libtitle.StepColourFade").collector(&ctx, &ranges);
    Ranges got;
    for (int i = 0; i < ranges.count; ++i) got.push_back({ranges.items[i].addr, ranges.items[i].len});
    EXPECT_EQ(got, row.ranges) << std::hex << row.target;
  }
}

// --- the title screen ---

TEST(TitleMain, TitleScreenPlaysOneOf43SoundsThenWaits) {
  struct Row {
    u32 random, sound;
  };
  // The sound is 25025 plus the random word's signed remainder by 43, truncated toward zero. 43
  // gives 25025 and 85 gives 25067; 0xFFFFFFFF (-1) gives 25024, and 0x80000000 leaves -8, giving
  // 25017.
  for (const Row& row : {Row{0xFFFFFFFF, 25024}, Row{43, 25025}, Row{85, 25067}, Row{0x80000000, 25017}}) {
    MainGame g;
    g.import(0x60054052).returns(row.random);
    // Even though the fade still answers 1, the rows expect step 2 and a cleared screen time, so
    // step 1 does not wait for the fade.
    g.at(0x4814).returns(1);  // the fade still runs
    g.load();
    set_state16(S::step, 1);
    guest_write32(S::addr + S::screen_time, 50);
    g.run("libtitle.TitleScreen");
    EXPECT_EQ(g.described(), (Lines{"nid f5e3080c", "nid 31454993 -", "nid 60054052 -",
                                    "nid 2ae3c0ad " + std::to_string(row.sound), "@4814 0x9b29780"}));
    EXPECT_EQ(guest_read32(title_sound), row.sound);
    EXPECT_EQ(state16(S::step), 2u);
    EXPECT_EQ(state16(S::last_step), 2u);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
  }
  MainGame g;
  // A language answer of 0xFFFFFFFF skips the random pick and the sound, so title_sound stays 0.
  g.import(0x31454993).returns(0xFFFFFFFF);
  g.load();
  set_state16(S::step, 1);
  g.run("libtitle.TitleScreen");
  EXPECT_EQ(g.described(), (Lines{"nid f5e3080c", "nid 31454993 -", "@4814 0x9b29780", "nid 8171f765"}));
  EXPECT_EQ(guest_read32(title_sound), 0u);
}

TEST(TitleMain, TitleScreenStep2ByButtonFadeAndTime) {
  struct Row {
    const char* what;
    u32 fade, pressed, time;
    u8 flags;
    Lines calls;
    u16 step, next_step;
    u32 time_after;
  };
  // The calls a START or confirm press makes: the sound, @64dc, a fade of the tint from 0xFF404040
  // over 15 steps, and its start.
  const std::string press_calls[] = {"nid 2ae3c0ad 25107", "@64dc 1 2 120 164",
                                     "@47e8 0x9b29780 0x9b29770 0xff404040 15", "@4808 0x9b29780"};
  auto with_press = [&](Lines head) {
    head.insert(head.end(), std::begin(press_calls), std::end(press_calls));
    return head;
  };
  // A fade still running blocks input. START is checked before the mask is asked for. 990 idle
  // ticks return to the logos, or to screen 32 when title_flags has bit 0x08. Only a press sets
  // next_step to 4; the other rows keep 9.
  const Row rows[] = {
      {"START during a cancel's fade is ignored", 1, 8, 500, 0, {"@4814 0x9b29780"}, 2, 9, 0},
      {"START", 0, 8, 500, 0, with_press({"@4814 0x9b29780"}), 3, 4, 500},
      {"a confirm button", 0, 0x2000, 500, 0, with_press({"@4814 0x9b29780", "nid 8171f765"}), 3, 4, 500},
      {"another button", 0, 0x1, 989, 0, {"@4814 0x9b29780", "nid 8171f765"}, 2, 9, 989},
      {"990 idle ticks: the logos", 0, 0, 990, 0,
       {"@4814 0x9b29780", "nid 8171f765", "@4b50 1 3", "nid 6367ae39 600"}, 0, 9, 0},
      {"990 idle ticks after a faded start: screen 32", 0, 0, 991, 0x08,
       {"@4814 0x9b29780", "nid 8171f765", "@4b50 1 32", "nid 6367ae39 600"}, 0, 9, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MainGame g;
    g.at(0x4814).returns(row.fade);
    // The mask 0x16000 includes 0x2000, so 0x2000 counts as a confirm.
    g.import(0x8171F765).returns(0x16000);
    g.load();
    // The mask also includes 0x10000, yet button 0x1 with that bit added still counts as nothing,
    // so only the low 16 bits are tested.
    g.press(row.pressed | 0x10000);  // only the low 16 bits count
    guest_write8(title_flags, row.flags);
    set_state16(S::step, 2);
    set_state16(S::next_step, 9);
    guest_write32(S::addr + S::screen_time, row.time);
    g.run("libtitle.TitleScreen");
    Lines want = {"nid f5e3080c"};
    want.insert(want.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(state16(S::step), row.step);
    EXPECT_EQ(state16(S::last_step), row.step);
    EXPECT_EQ(state16(S::next_step), row.next_step);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.time_after);
  }
}

TEST(TitleMain, TitleScreenLaterStepsAndTheAnimationLoop) {
  struct Row {
    u16 step, substep;
    u32 fade;
    Lines calls;
    u16 step_after, substep_after;
  };
  // Step 3 waits for the fade, then calls @74d8 and moves to step 4. Step 11 calls @4b50 once and
  // sets the substep to 1 so it does not repeat. Steps 0 and 9 do nothing here.
  const Row rows[] = {
      {3, 0, 1, {"@4814 0x9b29780"}, 3, 0},
      {3, 0, 0, {"@4814 0x9b29780", "@74d8"}, 4, 0},
      {4, 0, 0, {"@7560"}, 4, 0},
      {5, 0, 0, {"@7b28"}, 5, 0},
      {6, 0, 0, {"@7b28"}, 6, 0},
      {7, 0, 0, {"@78c8"}, 7, 0},
      {8, 0, 0, {"@7a2c"}, 8, 0},
      {11, 0, 0, {"@4b50 1 31"}, 11, 1},
      {11, 1, 0, {}, 11, 1},
      {0, 0, 0, {}, 0, 0},
      {9, 0, 0, {}, 9, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.step) + "/" + std::to_string(row.substep));
    MainGame g;
    g.at(0x4814).returns(row.fade);
    g.load();
    set_state16(S::step, row.step);
    set_state16(S::substep, row.substep);
    set_state16(S::next_step, 4);
    g.run("libtitle.TitleScreen");
    Lines want = {"nid f5e3080c"};
    want.insert(want.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(state16(S::last_step), row.step_after);
    EXPECT_EQ(state16(S::substep), row.substep_after);
  }
  // Frame 89 of the title animation starts its loop over frames 90 to 129.
  for (u32 frame : {88u, 89u}) {
    MainGame g;
    g.import(0x558B2DCB).returns(frame);
    g.load();
    guest_write32(title_slot(0), 0x51A7);
    g.run("libtitle.TitleScreen");
    Lines want = {"nid f5e3080c", "nid 558b2dcb 20903"};
    if (frame == 89) want.push_back("@6568 0 2 90 129");
    EXPECT_EQ(g.described(), want);
  }
}

// --- the title menu ---

TEST(TitleMain, TitleMenuInputByRow) {
  struct Row {
    s32 result;
    u16 substep;
    Lines calls;
    u16 substep_after, step_after;
  };
  // The list update's result picks the action. Result 3 adds one to the substep (0 becomes 1, 1
  // becomes 2), while 0 and 1 set it to 2. -2 fades to white, restarts the animation and returns
  // to step 2 with the time cleared. -1, -3 and 4 change nothing.
  const Row rows[] = {
      {0, 0, {"@4b50 1 4095 5"}, 2, 4},
      {1, 1, {"@4b50 1 8", "nid 4433b331 -"}, 2, 4},
      {3, 1, {"@4b50 1 6"}, 2, 4},
      {3, 0, {"@4b50 1 6"}, 1, 4},
      {-2, 0, {"@47e8 0x9b29780 0x9b29770 0xffffffff 15", "@4808 0x9b29780", "@6568 1 2 0 119"}, 0, 2},
      {-1, 0, {}, 0, 4},
      {-3, 0, {}, 0, 4},
      {4, 0, {}, 0, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    MainGame g;
    g.at(0x4FAC).returns(static_cast<u32>(row.result));
    g.load();
    set_state16(S::step, 4);
    set_state16(S::substep, row.substep);
    guest_write32(S::addr + S::screen_time, 77);
    // The sound must survive every row, since stopping it belongs to substep 2 only.
    guest_write32(title_sound, 25030);
    g.run("libtitle.TitleMenuInput");
    Lines want = {"nid 31454993", "@4fac 0x9b29fac 1"};
    want.insert(want.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    EXPECT_EQ(state16(S::step), row.step_after);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.result == -2 ? 0u : 77u);
    EXPECT_EQ(guest_read32(title_sound), 25030u);
  }
}

TEST(TitleMain, TitleMenuInputStopsTheTitleSoundOnceAChoiceIsMade) {
  // Substep 2 stops a playing sound with 1000 and clears title_sound; with no sound it makes no
  // call. Substeps 3 and 4 leave it as it is.
  for (u16 substep : {2, 3, 4}) {
    for (u32 sound : {0u, 25030u}) {
      MainGame g;
      g.load();
      set_state16(S::substep, substep);
      guest_write32(title_sound, sound);
      g.run("libtitle.TitleMenuInput");
      Lines want = {"nid 31454993"};
      if (substep == 2 && sound) want.push_back("nid 0d3e2fa6 25030 1000");
      EXPECT_EQ(g.described(), want);
      EXPECT_EQ(guest_read32(title_sound), substep == 2 ? 0u : sound);
    }
  }
}

// "No" to the quit question: the menu takes input again on row 2 and nothing
// else changes. (The Windows test answers Yes in a child process.)
TEST(TitleMain, QuitRowAnsweredNoChangesOnlyTheListState) {
  // "0" makes the confirmation answer No. The variable is cleared right after the run, before any
  // check can fail, so it cannot reach later tests.
  set_env("HM_CONFIRM_AUTO", "0");
  MainGame g;
  g.at(0x4FAC).returns(2);
  g.load();
  guest_write8(title_list + L::state, 7);
  guest_write8(title_list + L::result, 9);
  guest_write8(title_list + L::action, 0xC5);
  guest_write8(title_list + L::cursor, 2);
  guest_write32(title_sound, 25030);
  set_state16(S::step, 4);
  const kit::Result r = g.run("libtitle.TitleMenuInput");
  set_env("HM_CONFIRM_AUTO", nullptr);
  EXPECT_EQ(g.described(), (Lines{"nid 31454993", "@4fac 0x9b29fac 1"}));
  // The list goes back to state 3 with its result cleared. The action keeps only its low bits
  // (0xC5 becomes 0x05), and the cursor stays on row 2.
  EXPECT_EQ(guest_read8(title_list + L::state), 3u);
  EXPECT_EQ(guest_read8(title_list + L::result), 0u);
  EXPECT_EQ(guest_read8(title_list + L::action), 0x05u);
  EXPECT_EQ(guest_read8(title_list + L::cursor), 2u);
  // Exactly these three single bytes change; the step, the sound and the rest of the list are
  // untouched.
  EXPECT_EQ(r.changed, (Ranges{{title_list, 1}, {title_list + 2, 1}, {title_list + L::action, 1}}));
}

// --- the data and language flow ---

TEST(TitleMain, LanguageFlowBySubstep) {
  struct Row {
    const char* what;
    u16 substep, step;
    u32 ready, save, language, choice, done;
    Lines calls;
    u16 substep_after;
  };
  // Substep 1 stores the language answer and waits for the heap; 2 moves on to 3 once it is ready.
  // At 3, save value 1 waits, 3 goes to 7 (back to the title), and 2 rewrites the settings and
  // goes to 4. Substep 4 compares the stored language with the choice's low byte (2 from 0x102) to
  // pick 6 or 5. Substep 5 waits until the step becomes 6.
  const Row rows[] = {
      {"waiting for the heap", 1, 5, 0, 0, 0, 2, 0, {"nid 31454993", "nid 6ffa2a28 4 20137"}, 1},
      {"heap ready", 2, 5, 1, 0, 0, 2, 0, {"nid 31454993", "nid 6ffa2a28 4 20137"}, 3},
      {"save busy", 3, 5, 0, 1, 0, 2, 0, {"nid 778817a2"}, 3},
      {"no data: back to the title", 3, 5, 0, 3, 0, 2, 0, {"nid 778817a2"}, 7},
      {"data: settings rewritten", 3, 5, 0, 2, 0, 2, 0, {"nid 778817a2", "@7cb4"}, 4},
      {"same language", 4, 5, 0, 0, 2, 0x102, 0, {"nid 31454993", "nid 5836aff1 -", "nid 13a4081a 1"}, 6},
      {"another language", 4, 5, 0, 0, 1, 0x102, 0, {"nid 31454993", "@3ef0 1", "nid 13a4081a 1"}, 5},
      {"loads running", 5, 5, 0, 0, 0, 0, 0, {}, 5},
      {"loads done", 5, 6, 0, 0, 0, 0, 0, {"nid 5836aff1"}, 6},
      {"saving", 6, 6, 0, 0, 0, 0, 0, {"nid 4e3bea66"}, 6},
      {"saved: the opening menu", 6, 6, 0, 0, 0, 0, 1, {"nid 4e3bea66", "nid 13a4081a", "@2700 9"}, 6},
      {"back to the title", 7, 5, 0, 0, 0, 0, 0, {"@2700 5"}, 7},
      {"above 7", 8, 5, 0, 0, 0, 0, 0, {}, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MainGame g;
    g.import(0x6FFA2A28).returns(row.ready);
    g.import(0x778817A2).returns(row.save);
    g.import(0x31454993).returns(row.choice);
    g.import(0x4E3BEA66).returns(row.done);
    g.load();
    guest_write32(title_heap, 0x4EA9);
    guest_write32(title_language, row.language);
    set_state16(S::substep, row.substep);
    set_state16(S::step, row.step);
    g.run("libtitle.LanguageFlow");
    EXPECT_EQ(g.described(), row.calls);
    EXPECT_EQ(state16(S::substep), row.substep_after);
    // No row changes the step, so last_step always equals the row's step.
    EXPECT_EQ(state16(S::last_step), row.step);
    if (row.substep == 4) {
      // 0x102 leaves the byte 2, so only the low byte of the choice is kept.
      EXPECT_EQ(guest_read8(title_language_choice), 2u);
    }
    if (row.substep <= 2) {
      EXPECT_EQ(guest_read32(title_language), row.choice);
    }
  }
}

// --- the opening menu ---

TEST(TitleMain, EnterListScreenByOriginAndEntryFlag) {
  struct Row {
    const char* what;
    u32 origin, entered, back;  // back: the return NID's answer
    Lines calls;                // before the slot loads of an entry without the flag
    u16 screen, step, next_step, list_choice;
    u8 list_flags, sub_cursor;
  };
  // The origin is read as a signed halfword: 0x10000 behaves like 0 and 0xFFFF passes 0xfffffffc
  // to @80c. Without the entry flag, the screen becomes a0 (9). With the flag, origins 5, 6 and 14
  // still set it, while the others leave 77.
  const Row rows[] = {
      {"origin 6", 6, 0, 0, {"nid a045cace -", "@80c 3", "@12f0", "@4994"}, 9, 15, 6, 1, 0, 0x27},
      {"origin 6 entered", 6, 1, 0, {"@80c 3", "@12f0"}, 9, 6, 4095, 1, 0, 0x27},
      {"origin 5", 5, 0, 0, {"nid a045cace -", "@80c 2", "@fa0", "@4994"}, 9, 15, 5, 1, 0, 0x27},
      {"origin 5 entered", 5, 1, 0, {"@80c 2", "@fa0"}, 9, 5, 4095, 1, 0, 0x27},
      {"origin 14", 14, 0, 0, {"nid a045cace -", "@4994", "@80c 0xfffffffe"}, 9, 13, 14, 1, 1, 0},
      {"origin 14 entered", 14, 1, 0, {"@4994", "@80c 0xfffffffe"}, 9, 13, 14, 1, 1, 0},
      {"back from a screen", 8, 0, 1, {"nid a045cace -", "@4994", "@80c 5"}, 9, 13, 14, 8, 1, 0},
      {"origin 8", 8, 0, 0, {"nid a045cace -", "@4994", "@80c 5"}, 9, 0, 4094, 1, 0, 0},
      {"origin 8 entered", 8, 1, 0, {"@80c 5"}, 77, 1, 4095, 1, 0, 0},
      {"origin 0", 0, 0, 0, {"nid a045cace -", "@4994", "@80c"}, 9, 0, 4094, 1, 0, 0},
      {"origin 0x10000 counts as 0", 0x10000, 1, 0, {"@80c"}, 77, 1, 4095, 1, 0, 0},
      {"origin -1", 0xFFFF, 1, 0, {"@80c 0xfffffffc"}, 77, 1, 4095, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MainGame g;
    // Answering 1 turns origin 8 into the origin 14 path, except that list_choice takes 8.
    g.import(0xA045CACE).returns(row.back);
    g.at(0x358);
    g.load();
    set_state16(S::screen, 77);
    set_state16(S::step, 3);
    set_state16(S::next_step, 4095);
    set_state16(S::substep, 5);
    set_state16(S::mode, 6);
    set_state16(S::list_choice, 1);
    guest_write32(S::addr + S::screen_time, 40);
    guest_write32(title_tint, 0x12345678);
    guest_write32(title_tint + 4, 0x12345678);
    guest_write32(title_list_kind, 0x127);
    g.run("libtitle.EnterListScreen", {9, row.origin, row.entered});
    Lines want = row.calls;
    // Only an entry without the flag also loads the two slots and calls 0xBE3756D0 with 5.
    if (!row.entered) {
      want.push_back("@64dc 5 2 0 480");
      want.push_back("@64dc 6 2 0 480");
      want.push_back("nid be3756d0 5");
    }
    EXPECT_EQ(g.described({9, row.origin, row.entered}), want);
    EXPECT_EQ(state16(S::screen), row.screen);
    EXPECT_EQ(state16(S::step), row.step);
    EXPECT_EQ(state16(S::next_step), row.next_step);
    EXPECT_EQ(state16(S::list_choice), row.list_choice);
    EXPECT_EQ(guest_read8(S::addr + S::list_flags), row.list_flags);
    EXPECT_EQ(guest_read8(title_sub_list + L::cursor), row.sub_cursor);
    // The list kind is cleared only in rows whose sub-list cursor becomes 1.
    EXPECT_EQ(guest_read32(title_list_kind), row.sub_cursor ? 0u : 0x127u);
    // Every row, with or without the flag, resets the substep, the mode and the screen time, and
    // sets both tint words to white.
    EXPECT_EQ(state16(S::substep), 0u);
    EXPECT_EQ(state16(S::mode), 0u);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), 0u);
    EXPECT_EQ(guest_read32(title_tint), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(title_tint + 4), 0xFFFFFFFFu);
  }
}

// Sets the network variable for one scope and clears it in the destructor, so a failing check
// cannot leave it set for the next row.
struct NetworkSwitch {
  explicit NetworkSwitch(const char* value) { set_env("HM_TEST_NETWORK_ENABLED", value); }
  ~NetworkSwitch() { set_env("HM_TEST_NETWORK_ENABLED", nullptr); }
};
// Positions are read as signed halfwords and the count and cursor as bytes; the defaulted == lets
// EXPECT_EQ compare a whole shape at once.
struct ListShape {
  s32 x, y, width, pitch;
  u32 count, cursor;
  bool operator==(const ListShape&) const = default;
};
ListShape list_shape() {
  return {guest_read_s16(title_list + L::x), guest_read_s16(title_list + L::y),
          guest_read_s16(title_list + L::width), guest_read_s16(title_list + L::pitch),
          guest_read8(title_list + L::count), guest_read8(title_list + L::cursor)};
}

TEST(TitleMain, BuildTitleListGeometryByLanguageAndLook) {
  struct Row {
    u32 language;
    bool modern;
    ListShape shape;
  };
  // Language 1 gives 8 rows and language 0 gives 7. The modern look widens the list by 28 and
  // moves it 14 left, keeping the centre at 240: 140+100, 126+114, 160+80 and 146+94 each make
  // 240.
  const Row rows[] = {
      {1, false, {140, 50, 200, 26, 8, 0x34}},
      {1, true, {126, 50, 228, 26, 8, 0x34}},
      {0, false, {160, 61, 160, 26, 7, 0x34}},
      {0, true, {146, 61, 188, 26, 7, 0x34}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.language) + (row.modern ? " modern" : " classic"));
    ModernMenus look(row.modern);
    MainGame g;
    g.import(0x31454993).returns(row.language);
    // BuildTitleList returns what @64dc answers, 0x510A.
    g.at(0x64DC).returns(0x510A);
    g.at(0x6B18).returns(1);
    g.at(0x6B64).returns(1);
    g.load();
    // Filling the list first means any field the build does not write shows up as pattern bytes.
    fill_pattern(title_list, L::size);
    const kit::Result r = g.run("libtitle.BuildTitleList", {0x1234});
    EXPECT_EQ(g.described({0x1234}), (Lines{"@55c0 0x9b29fac 4 1", "@6b18", "@6b64", "nid 31454993 -",
                                            "@55c0 0x9b29fac 4 1", "@4fac 0x9b29fac 1", "@64dc 13 2 0 16"}));
    EXPECT_EQ(r.v0, 0x510Au);
    EXPECT_EQ(list_shape(), row.shape);
    EXPECT_EQ(guest_read8(title_list + L::colour), 1u);
    EXPECT_EQ(guest_read8(title_list + L::zero), 0u);
    EXPECT_EQ(guest_read32(title_list + L::row_function), g.base + 0xB38);
  }
}

TEST(TitleMain, BuildTitleListDisablesRowsByTheirTests) {
  struct Row {
    const char* what;
    u32 cards, save;
    const char* network;  // null: unset
    u8 flags[9];
  };
  // Row 4 is disabled when the network variable is unset; an empty value or "0" still enables it,
  // so only presence counts. No cards and no save flag disable rows 1 and 8.
  const Row rows[] = {
      {"all there", 1, 1, "1", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an empty network switch counts as set", 1, 1, "", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"network switch 0 counts as set", 1, 1, "0", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no network switch", 1, 1, nullptr, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"no cards, no save flag", 0, 0, "1", {0, 1, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
#ifdef _WIN32
    // The C runtime cannot set an empty variable; the Windows test checks it in a child.
    if (row.network && !*row.network) continue;
#endif
    // Constructed per row, so the variable is restored at the end of each iteration.
    NetworkSwitch network(row.network);
    MainGame g;
    g.import(0x31454993).returns(1);
    g.at(0x6B18).returns(row.cards);
    g.at(0x6B64).returns(row.save);
    g.load();
    fill_pattern(title_list, L::size);
    g.run("libtitle.BuildTitleList", {0});
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(guest_read8(title_list + L::item_flags + i), row.flags[i]) << i;
  }
}

TEST(TitleMain, OpeningMenuInputByRow) {
  struct Row {
    s32 result;
    Lines calls;
    u16 substep;
    u8 page, cursor;
    s32 graphics_row;
  };
  // Each result picks an entry call or a @4b50 target. Result 5 sets page 0, and 6 sets page 1
  // with cursor and row 0. Results 8 and -2 first call 0x6367AE39 with 600. -2 also clears the
  // screen time and sets the action byte to 0x80. -1 and 9 do nothing.
  const Row rows[] = {
      {0, {"@c44"}, 0, 7, 7, 7},
      {2, {"@fa0"}, 0, 7, 7, 7},
      {3, {"@12f0"}, 0, 7, 7, 7},
      {1, {"@4b50 1 12"}, 1, 7, 7, 7},
      {4, {"@4b50 1 14"}, 1, 7, 7, 7},
      {5, {"@4b50 1 17"}, 1, 0, 7, 7},
      {6, {"@4b50 1 17"}, 1, 1, 0, 0},
      {7, {"@4b50 1 19"}, 1, 7, 7, 7},
      {8, {"nid 6367ae39 600", "@4b50 1 13"}, 1, 7, 7, 7},
      {-2, {"nid 6367ae39 600", "@4b50 1 5"}, 1, 7, 7, 7},
      {-1, {}, 0, 7, 7, 7},
      {9, {}, 0, 7, 7, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    MainGame g;
    // A progress answer of 1 lets the input run.
    g.at(0x7A8).returns(1);
    g.at(0x4FAC).returns(static_cast<u32>(row.result));
    g.load();
    // These are host-side variables, not guest memory; they are set to 7 so a write shows, and
    // reset to 0 after the loop so later tests start clean.
    title_graphics_page = 7;
    title_graphics_cursor = 7;
    title_graphics_row = 7;
    guest_write32(S::addr + S::screen_time, 40);
    guest_write8(title_list + L::action, 0x41);
    g.run("libtitle.OpeningMenuInput");
    Lines want = {"@7a8", "@4fac 0x9b29fac 1"};
    want.insert(want.end(), row.calls.begin(), row.calls.end());
    EXPECT_EQ(g.described(), want);
    EXPECT_EQ(state16(S::substep), row.substep);
    EXPECT_EQ(title_graphics_page, row.page);
    EXPECT_EQ(title_graphics_cursor, row.cursor);
    EXPECT_EQ(title_graphics_row, row.graphics_row);
    EXPECT_EQ(guest_read32(S::addr + S::screen_time), row.result == -2 ? 0u : 40u);
    EXPECT_EQ(guest_read8(title_list + L::action), row.result == -2 ? 0x80u : 0x41u);
    // Every result, including those that do nothing, leaves the row and text colours white and the
    // cursor text black.
    EXPECT_EQ(guest_read32(title_list + L::row_colour), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(title_list + L::text_colour), 0xFFFFFFFFu);
    EXPECT_EQ(guest_read32(title_list + L::cursor_text_colour), 0xFF000000u);
  }
  title_graphics_page = 0;
  title_graphics_cursor = 0;
  title_graphics_row = 0;
}

TEST(TitleMain, OpeningMenuInputWaitsForTheSlotAndAFreeSubstep) {
  struct Row {
    u32 progress;
    u16 substep;
    std::string update;  // the list update, or empty
  };
  // Progress 3 and any nonzero substep skip the list update. Progress 0 updates with 0 as the
  // second argument, which is why the line ends at the list address. Progress 2 and 0xFFFFFFFF
  // pass 1.
  for (const Row& row : {Row{0, 0, "@4fac 0x9b29fac"}, Row{2, 0, "@4fac 0x9b29fac 1"}, Row{3, 0, ""},
                         Row{0xFFFFFFFF, 0, "@4fac 0x9b29fac 1"}, Row{1, 1, ""}}) {
    MainGame g;
    g.at(0x7A8).returns(row.progress);
    g.at(0x4FAC).returns(0xFFFFFFFF);
    g.load();
    set_state16(S::substep, row.substep);
    g.run("libtitle.OpeningMenuInput");
    Lines want = {"@7a8"};
    if (!row.update.empty()) want.push_back(row.update);
    EXPECT_EQ(g.described(), want) << row.progress;
  }
}

// --- aligned text ---

TEST(TitleMain, DrawAlignedTextByMode) {
  struct Row {
    u32 mode, text_width;  // in 1/64 pixel
    Lines calls;
    u32 v0;
  };
  constexpr u32 kText = 0x09020000;
  // Arguments are buffer, x 100, y 50, width 60, 20, text and mode. Mode 1 centres: 40 wide gives
  // x 100 + (60-40)/2 = 110. 63 wide gives (60-63)/2 = -1, so x 99, and 63*64+63 still counts as
  // 63. Mode 3 centres too, but text wider than the box (70) is drawn at 100 with width 60.
  const Row rows[] = {
      {0, 64 * 40, {"@1e2e4 0x8a00000 100 50 60 0x9020000"}, 0x08A00010},
      {1, 64 * 40, {"@1e2e4 0x8a00000 110 50 40 0x9020000"}, 0x08A00010},
      {1, 64 * 63, {"@1e2e4 0x8a00000 99 50 63 0x9020000"}, 0x08A00010},  // 3 too wide: 1 left
      {1, 64 * 63 + 63, {"@1e2e4 0x8a00000 99 50 63 0x9020000"}, 0x08A00010},
      {2, 64 * 40, {"@1e1fc 0x8a00000 100 50 60 0x9020000", "@1e264 0x8a00010 100 50 60 20 0x9020000"}, 0x08A00020},
      {3, 64 * 40, {"@1e1fc 0x8a00000 110 50 40 0x9020000", "@1e264 0x8a00010 110 50 40 20 0x9020000"}, 0x08A00020},
      {3, 64 * 70, {"@1e1fc 0x8a00000 100 50 60 0x9020000", "@1e264 0x8a00010 100 50 60 20 0x9020000"}, 0x08A00020},
      {4, 64 * 40, {"@1e264 0x8a00000 100 50 60 20 0x9020000"}, 0x08A00010},
      {5, 64 * 40, {}, 0x08A00000},
      {0xFFFFFFFF, 64 * 40, {}, 0x08A00000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + " " + std::to_string(row.text_width));
    MainGame g;
    g.import(0x66F8E113).returns(row.text_width);
    // Each drawing call answers the buffer advanced by 0x10, so the result shows how many draws
    // ran: 0x08A00020 for two, and the input buffer unchanged for modes 5 and 0xFFFFFFFF.
    for (u32 o : {0x1E2E4u, 0x1E1FCu, 0x1E264u}) g.at(o).draws(0x10);
    g.load();
    const std::vector<u32> args = {0x08A00000, 100, 50, 60, 20, kText, row.mode};
    const kit::Result r = g.run("libtitle.DrawAlignedText", args);
    Lines want = {"nid 66f8e113 0x9020000"};
    want.insert(want.end(), row.calls.begin(), row.calls.end());
    // Passing the arguments lets any call that repeats the run's registers collapse to "-".
    EXPECT_EQ(g.described(args), want);
    EXPECT_EQ(r.v0, row.v0);
  }
}

}  // namespace
