// The story's module slots and sound scenes: loading with its refusals and
// waits, the start call with its argument word on the guest stack, switching
// with the sound-scene rule, and the scene sequences.
#include <algorithm>

#include "story_game.h"

namespace {

using namespace storytest;
using Calls = std::vector<kit::Expected>;

// The load, frame and start NIDs shared by the stubs and the expected traces.
constexpr u32 kNidFrame = 0xF1BC43DB, kNidLoad = 0x2BACAD04, kNidStart = 0x50F0C1EC;
constexpr u32 kEntrySp = kit::kStackTop - 0x100;
constexpr u32 kMinus1 = 0xFFFFFFFF;
// The target the kit records for a call to the start import, as Call::target() returns it.
const std::string kStartImport = "import sceKernelStartModule (nid 50f0c1ec)";

// Slot ids are words from 0x2C7AF8, one per slot; slot 5's is at 0x2C7B0C.
u32 slot_id(const StoryGame& g, u32 slot) { return g.mod(0x2C7AF8 + 4 * slot); }

struct LoadWorld {
  StoryGame g;
  u32 start_result;
  u32 start_word = 0, start_sp = 0;
  // polls_until_id picks the frame-import poll on which id 0x4D appears in the word of the current
  // slot, read through 0x2C7AF4; LoadModule keeps polling until then.
  explicit LoadWorld(u32 result, std::vector<u32> loaded = {}, int polls_until_id = 2) : start_result(result) {
    int polls = 0;
    g.import(kNidLoad);
    g.import(kNidFrame).answers([this, polls, polls_until_id](CpuContext* cpu) mutable {
      if (++polls == polls_until_id) guest_write32(slot_id(g, guest_read32(g.mod(0x2C7AF4))), 0x4D);
      cpu->gpr[R_V0] = 0;
    });
    // The start stub records the word its third argument points to and the stack pointer, then
    // answers start_result.
    g.k.import(g.m, kNidStart, "sceKernelStartModule").answers([this](CpuContext* cpu) {
      start_word = guest_read32(cpu->gpr[R_A2]);
      start_sp = cpu->gpr[R_SP];
      cpu->gpr[R_V0] = start_result;
    });
    // 0x13754 answers 1 only for the slots listed in loaded.
    g.at(0x13754).answers([loaded](CpuContext* cpu) {
      bool is = false;
      for (u32 s : loaded) is = is || s == cpu->gpr[R_A0];
      cpu->gpr[R_V0] = is;
    });
    // A guest function at an absolute address, passed as LoadModule's third argument; it answers
    // 0xF0F0.
    g.fn(0x08A70000).returns(0xF0F0);
    g.load();
  }
};

TEST(StoryModules, LoadModuleWaitsForTheIdThenStartsTheModule) {
  for (u32 result : {0u, 7u, kMinus1}) {
    SCOPED_TRACE(result);
    LoadWorld w(result, {}, 3);
    StoryGame& g = w.g;
    // Slot 5, 0x1111 for the load import, the guest function, and a word stored at 0x2C7B28 once
    // started.
    const kit::Result r = g.run("libstory.LoadModule", {5, 0x1111, 0x08A70000, 0x08A80000});
    Calls want;
    // No slot is loaded, so all twelve are checked.
    for (u32 i = 0; i < 12; ++i) want.push_back({off(0x13754), {i}, {}});
    want.push_back({nid(kNidLoad), {2, 0x1111, g.mod(0x13788)}, {}});
    for (int i = 0; i < 3; ++i) want.push_back({nid(kNidFrame), {}, {}});
    // The argument word sits 8 bytes below the entry sp, which is also the sp at the start call,
    // and holds 1.
    want.push_back({kStartImport, {0x4D, 4, kEntrySp - 8}, {}});
    // A start result counts when it is non-negative as signed: 0 and 7 do, -1 does not.
    const bool started = static_cast<s32>(result) >= 0;
    if (started) want.push_back({ptr(0x08A70000), {}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(g.mod(0x2C7AF4)), 5u);  // the current slot
    EXPECT_EQ(w.start_word, 1u);
    EXPECT_EQ(w.start_sp, kEntrySp - 8);
    EXPECT_EQ(guest_read32(g.mod(0x2C7B28)), started ? 0x08A80000u : 0u);
    // After a start, the guest function's result comes back; otherwise, the start's own.
    EXPECT_EQ(r.v0, started ? 0xF0F0u : result);
  }
  // Without a guest function or a step callback: only the start.
  LoadWorld w(0, {}, 1);
  // Set beforehand to show that a zero fourth argument leaves 0x2C7B28 alone.
  guest_write32(w.g.mod(0x2C7B28), 0x1234);
  w.g.run("libstory.LoadModule", {0, 0x2222, 0, 0});
  EXPECT_EQ(w.g.k.calls.back().target(), kStartImport);
  EXPECT_EQ(guest_read32(w.g.mod(0x2C7B28)), 0x1234u);
}

TEST(StoryModules, LoadModuleRefusals) {
  {  // slot 12 and a slot already loaded: nothing is called
    LoadWorld w(0);
    // Slot 12 and -1, which read unsigned is also above 11, lie outside 0 to 11.
    EXPECT_EQ(w.g.run("libstory.LoadModule", {12, 1, 0, 0}).v0, kit::kV0Sentinel);
    EXPECT_EQ(w.g.run("libstory.LoadModule", {kMinus1, 1, 0, 0}).v0, kit::kV0Sentinel);
    // A positive id in the slot's own word marks it loaded.
    guest_write32(slot_id(w.g, 3), 1);
    EXPECT_EQ(w.g.run("libstory.LoadModule", {3, 1, 0, 0}).v0, kit::kV0Sentinel);
    EXPECT_TRUE(w.g.k.calls.empty());
    guest_write32(slot_id(w.g, 3), kMinus1);  // a negative id is not loaded: the load goes on
    w.g.run("libstory.LoadModule", {3, 1, 0, 0});
    EXPECT_FALSE(w.g.k.calls.empty());
  }
  {  // another slot loaded: the checks stop at the first loaded slot
    // Slots 2 and 7 answer as loaded.
    LoadWorld w(0, {2, 7});
    const kit::Result r = w.g.run("libstory.LoadModule", {5, 1, 0, 0});
    // The checks stop at slot 2; LoadModule answers 1 and leaves the current slot at 0.
    EXPECT_EQ(w.g.calls_differ({{off(0x13754), {0}, {}}, {off(0x13754), {1}, {}}, {off(0x13754), {2}, {}}}), Lines{});
    EXPECT_EQ(r.v0, 1u);
    EXPECT_EQ(guest_read32(w.g.mod(0x2C7AF4)), 0u);
  }
}

// The module table: row s = {0x100 + s, 0x200 + s, 0x300 + s, 0x400 + s}.
void put_module_table(const StoryGame& g) {
  // Row s sits at 0x196F0 + 16 * s, e.g. row 3 at 0x19720; its words 0 to 2 go to 0x1351C, and
  // word 3 goes to 0x136A4.
  for (u32 s = 0; s < 12; ++s)
    for (u32 w = 0; w < 4; ++w) guest_write32(g.mod(0x196F0 + 16 * s + 4 * w), 0x100 * (w + 1) + s);
}

// The stop sequence of a playing scene 0x33.
Calls stop_calls() {
  // 1500 is passed to the first call, and scene 0x33 to the three that take an argument after it.
  return {{nid(0x6367AE39), {1500}, {}}, {nid(0x06A1D1D8), {}, {}}, {nid(0x65DA0419), {0x33}, {}},
          {nid(0x06A1D1D8), {}, {}},     {nid(0xD5D33185), {0x33}, {}}, {nid(0xED17CBAC), {0x33}, {}}};
}

struct SwitchWorld {
  StoryGame g;
  // Address of the 16-byte scene list that 0x2C7B30 points to; words +0 and +4 hold 0x33 as each
  // test starts.
  u32 list = 0;
  explicit SwitchWorld(std::vector<u32> loaded) {
    g.at(0x13754).answers([loaded](CpuContext* cpu) {
      bool is = false;
      for (u32 s : loaded) is = is || s == cpu->gpr[R_A0];
      cpu->gpr[R_V0] = is;
    });
    g.at(0x136A4);
    g.at(0x1351C).returns(0x1351C);
    for (u32 n : {0x6367AE39u, 0x06A1D1D8u, 0x65DA0419u, 0xD5D33185u, 0xED17CBACu, kNidFrame}) g.import(n);
    g.load();
    put_module_table(g);
    list = g.k.heap(16);
    guest_write32(g.mod(0x2C7B30), list);
    guest_write32(list, 0x33);
    guest_write32(list + 4, 0x33);
  }
  // Expected SwitchModule trace: every other slot is checked, and each loaded one is unloaded with
  // its row's word 3. When stops is set, the scene stop comes before the first unload. The target
  // slot is then loaded with its row's words 0 to 2.
  Calls loaded_checks(u32 slot, const std::vector<u32>& loaded, bool stops) {
    Calls c;
    for (u32 i = 0; i < 12; ++i) {
      if (i == slot) continue;
      c.push_back({off(0x13754), {i}, {}});
      if (std::find(loaded.begin(), loaded.end(), i) == loaded.end()) continue;
      if (stops) {
        const Calls s = stop_calls();
        c.insert(c.end(), s.begin(), s.end());
        stops = false;  // the scene is stopped once; afterwards word +4 is -1
      }
      c.push_back({off(0x136A4), {i, 0x400 + i}, {}});
    }
    c.push_back({off(0x1351C), {slot, 0x100 + slot, 0x200 + slot, 0x300 + slot}, {}});
    return c;
  }
};

TEST(StoryModules, SwitchModuleUnloadsOthersAndLoads) {
  struct Case {
    u32 slot;
    std::vector<u32> loaded;
    bool stops;
  };
  // stops marks the cases whose expected trace stops scene 0x33 before the first unload: slot 0
  // unloading 3 stops, but slot 6 unloading 3 does not.
  const Case cases[] = {
      {0, {6}, false},  // slot 6 unloaded without a stop
      {0, {11}, false}, {0, {3}, true}, {6, {3}, false}, {11, {2, 9}, false}, {4, {2, 9}, true}, {4, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    SwitchWorld w(c.loaded);
    const kit::Result r = w.g.run("libstory.SwitchModule", {c.slot, 1});
    EXPECT_EQ(w.g.calls_differ(w.loaded_checks(c.slot, c.loaded, c.stops)), Lines{});
    // A stop leaves word +4 at -1; otherwise 0x33 stays.
    EXPECT_EQ(guest_read32(w.list + 4), c.stops ? kMinus1 : 0x33u);
    EXPECT_EQ(r.v0, 0x1351Cu);
  }
  SwitchWorld w({});
  // With a second argument of 0, only the given slot is unloaded, with its row's word 3: 0x407 for
  // slot 7.
  w.g.run("libstory.SwitchModule", {7, 0});
  EXPECT_EQ(w.g.calls_differ({{off(0x136A4), {7, 0x407}, {}}}), Lines{});
}

TEST(StoryModules, SoundScenes) {
  struct SceneWorld {
    StoryGame g;
    u32 list = 0;
    SceneWorld() {
      for (u32 n : {0x6367AE39u, 0x06A1D1D8u, 0x65DA0419u, 0xD5D33185u, 0x088F768Au, 0xC859D5FEu, kNidFrame,
                    0xDF5CB459u, 0x04E1CB0Fu})
        g.import(n);
      // 0xED17CBAC answers 1 twice and then 0; the start calls it until it answers 0, with a frame
      // between tries.
      g.import(0xED17CBAC).then(1).then(1).returns(0);
      g.import(0xBE3756D0).returns(0xBE37);
      g.import(0x74CA1190).returns(0x74CA);
      g.load();
      list = g.k.heap(16);
      guest_write32(g.mod(0x2C7B30), list);
    }
  };
  {  // never started: no stop sequence
    SceneWorld w;
    // -1 in both words means no scene was started, so no stop sequence runs.
    guest_write32(w.list, kMinus1);
    guest_write32(w.list + 4, kMinus1);
    const kit::Result r = w.g.run("libstory.StartSoundScene", {0x51});
    EXPECT_EQ(w.g.calls_differ({{nid(0xC859D5FE), {0x51}, {}}, {nid(0xED17CBAC), {0x51}, {}}, {nid(kNidFrame), {}, {}},
                                {nid(0xED17CBAC), {0x51}, {}}, {nid(kNidFrame), {}, {}},
                                {nid(0xED17CBAC), {0x51}, {}}, {nid(0xBE3756D0), {0x51}, {}}}),
              Lines{});
    // A started scene is stored in both words.
    EXPECT_EQ(guest_read32(w.list), 0x51u);
    EXPECT_EQ(guest_read32(w.list + 4), 0x51u);
    EXPECT_EQ(r.v0, 0xBE37u);
  }
  {  // one started and still playing: stopped first; the map scene is 24
    SceneWorld w;
    guest_write32(w.list, 0x33);
    guest_write32(w.list + 4, 0x33);
    w.g.run("libstory.StartMapSoundScene");
    Calls want = {{nid(0x088F768A), {}, {}}, {nid(0x6367AE39), {1500}, {}}, {nid(0x06A1D1D8), {}, {}},
                  {nid(0x65DA0419), {0x33}, {}}, {nid(0x06A1D1D8), {}, {}}, {nid(0xD5D33185), {0x33}, {}},
                  {nid(0xED17CBAC), {0x33}, {}}, {nid(kNidFrame), {}, {}}, {nid(0xED17CBAC), {0x33}, {}},
                  {nid(kNidFrame), {}, {}}, {nid(0xED17CBAC), {0x33}, {}}, {nid(0xC859D5FE), {24}, {}},
                  {nid(0xED17CBAC), {24}, {}}, {nid(0xBE3756D0), {24}, {}}};
    EXPECT_EQ(w.g.calls_differ(want), Lines{});
    // The map scene 24 now fills word +4.
    EXPECT_EQ(guest_read32(w.list + 4), 24u);
  }
  {  // started once, none playing: the start tests word +0, the stop word +4
    SceneWorld w;
    guest_write32(w.list, 0x33);
    guest_write32(w.list + 4, kMinus1);
    w.g.run("libstory.StartSoundScene", {0x52});
    // Word +0 set makes the start call 0x088F768A first; word +4 at -1 skips the stop, so the
    // scene's own start follows.
    EXPECT_EQ(w.g.k.calls.front().nid, 0x088F768Au);
    EXPECT_EQ(w.g.k.calls[1].nid, 0xC859D5FEu);
  }
  {  // nothing playing: stop calls nothing
    SceneWorld w;
    guest_write32(w.list + 4, kMinus1);
    // With word +4 at -1, StopSoundScene returns at once, leaving v0 at kit::kV0Sentinel.
    EXPECT_EQ(w.g.run("libstory.StopSoundScene").v0, kit::kV0Sentinel);
    EXPECT_TRUE(w.g.k.calls.empty());
  }
}

TEST(StoryModules, FinishSoundLoadsWaitsForBothChecks) {
  StoryGame g;
  g.import(0xDF5CB459);
  g.import(kNidFrame);
  // The pairs sum to 1, then 0 + 2 = 2, then -1 + 1, which wraps to 0 and ends the wait without a
  // third frame call.
  g.import(0x06A1D1D8).then(1).then(0).then(0xFFFFFFFF).returns(0);
  g.import(0x04E1CB0F).then(0).then(2).then(1).returns(0);  // the third pair sums to 0
  g.import(0x74CA1190).returns(0x74CA);
  g.load();
  const u32 list = g.k.heap(16);
  guest_write32(g.mod(0x2C7B30), list);
  guest_write32(list + 4, 0x33);
  const kit::Result r = g.run("libstory.FinishSoundLoads");
  EXPECT_EQ(g.calls_differ({{nid(0xDF5CB459), {1500}, {}}, {nid(0x06A1D1D8), {}, {}}, {nid(0x04E1CB0F), {}, {}},
                            {nid(kNidFrame), {}, {}}, {nid(0x06A1D1D8), {}, {}}, {nid(0x04E1CB0F), {}, {}},
                            {nid(kNidFrame), {}, {}}, {nid(0x06A1D1D8), {}, {}}, {nid(0x04E1CB0F), {}, {}},
                            {nid(0x74CA1190), {}, {}}}),
            Lines{});
  // Once the wait ends, word +4 is set to -1.
  EXPECT_EQ(guest_read32(list + 4), kMinus1);
  EXPECT_EQ(r.v0, 0x74CAu);
}

TEST(StoryModules, VoiceScenesAndTheFieldsCalls) {
  StoryGame g;
  g.import(0xC859D5FE).returns(0xC8);
  for (u32 n : {0xE92DC2F2u, kNidFrame, 0xFABFD3C6u}) g.import(n);
  g.import(0x13A4081A).returns(0x13A4);
  g.import(0x74B014A2).returns(0x74B0);
  g.load();
  EXPECT_EQ(g.run("libstory.StartVoiceScenes").v0, 0xC8u);
  Calls voices;
  // StartVoiceScenes starts these seven scenes in this order.
  for (u32 id : {330u, 331u, 333u, 334u, 335u, 328u, 329u}) voices.push_back({nid(0xC859D5FE), {id}, {}});
  EXPECT_EQ(g.calls_differ(voices), Lines{});
  EXPECT_EQ(g.run("libstory.FieldStart").v0, 0x13A4u);
  // FieldStart calls 0xE92DC2F2, a frame and 0x13A4081A with 1, and returns the last one's answer.
  EXPECT_EQ(g.calls_differ({{nid(0xE92DC2F2), {}, {}}, {nid(kNidFrame), {}, {}}, {nid(0x13A4081A), {1}, {}}}), Lines{});
  EXPECT_EQ(g.run("libstory.FieldFrame").v0, 0x74B0u);
  EXPECT_EQ(g.calls_differ({{nid(0xFABFD3C6), {}, {}}, {nid(0x74B014A2), {}, {}}}), Lines{});
}

}  // namespace
