// The map scene against the fake game: the reset and accessors, the
// animation step over kinds, speeds, models and frame counts, the scene's
// frame step with its 30-frame area overlap, the people's proximity rules as
// a table, and the drawing's calls for each area change word and map.
#include "field_map_game.h"

namespace {

using namespace fieldtest;

// Import identifiers the scene code calls, named by what the tests check of their arguments and
// answers.
constexpr u32 kNidScale = 0xBA5DC138, kNidStepDrawable = 0x9F25AE2F, kNidLayerCursor = 0xDFCA450B;
constexpr u32 kNidLayerDone = 0x1EC5342B, kNidMatrixMode = 0x4F22C9AA, kNidPush = 0xF2BD0694;
constexpr u32 kNidIdentity = 0x9EFDC9B9, kNidTranslate = 0x0089B865, kNidPop = 0xF8CDBCAB;
constexpr u32 kNidDrawableHook = 0x9490E557, kNidDrawDrawable = 0xBB22B13B;
// Module offsets the scene code calls. Each is given an answer below so that its arguments can be
// checked.
constexpr u32 kUpdateMatrix = 0x19038, kAttachment = 0x23824, kWorldToCell = 0x3F24, kAreaOfCell = 0x4804;
constexpr u32 kUpdateNpcs = 0x4874, kLength = 0x9140, kProximity = 0x5B40, kKind1 = 0x4E38, kKind0 = 0x4B8C;
constexpr u32 kGroundHeight = 0x3BDC, kCellToWorld = 0x3EE0;

// The address of a field of the map scene record.
u32 scene(const FieldGame& g, u32 field) { return g.rec<FieldMapScene>(field); }

TEST(FieldMapScene, ResetClearsTheRecordAndReturnsOne) {
  FieldGame g;
  g.load();
  fill_pattern(g.mod(0x41B00), 0x600);
  const kit::Result r = g.run("libfield.ResetMapScene");
  EXPECT_EQ(r.v0, 1u);
  // 1072 bytes (0x430) from base + 0x41BE0 are cleared. The pattern over 0x41B00 to 0x42100 shows
  // that nothing else in that span is touched.
  EXPECT_EQ(r.changed, (Ranges{{g.base + 0x41BE0, 1072}}));
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldMapScene, MapIdAndNothingA) {
  FieldGame g;
  g.load();
  set_map(g, -7);
  // MapId returns the signed map id as is, so -7 reads back as 0xFFFFFFF9.
  EXPECT_EQ(g.run("libfield.MapId").v0, static_cast<u32>(-7));
  const kit::Result r = g.run("libfield.NothingA");
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_EQ(r.changed, Ranges{});
}

// --- animation step ---

TEST(FieldMapScene, AnimateObjectFrameStepsAsATable) {
  struct Row {
    s32 kind;
    u32 speed;
    s32 model;
    u32 frame_count;
    u32 before, after;
  };
  // Each row gives kind, speed, model, frame count, and the frame before and after. With speed 0,
  // the kind 1 rows step on odd frame counts, such as 9 taking frame 2 to 3, and hold on even
  // ones. Speed 7 reverses this. The kind 0 model 58 rows step on 10 and hold on 11. Kinds 2 and
  // -1 leave the frame as it is.
  const Row rows[] = {
      {1, 0, 3, 9, 2, 3},   {1, 0, 3, 9, 5, 0},    {1, 0, 3, 10, 2, 2},  {1, 0, 3, 0, 5, 0},
      {1, 7, 3, 10, 2, 3},  {1, 7, 3, 9, 2, 2},    {1, 1, 3, 4, 5, 0},   {1, 0, 3, 3, 9, 4},
      {0, 0, 58, 10, 7, 8}, {0, 0, 58, 11, 7, 7},  {0, 0, 58, 0, 0xFFFFFFFF, 0},
      {0, 0, 12, 10, 4, 0}, {0, 0, 12, 11, 4, 0},  {2, 0, 58, 10, 4, 4}, {-1, 0, 58, 0, 4, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " speed " << row.speed << " model " << row.model
                                    << " frame count " << row.frame_count << " frame " << row.before);
    FieldGame g;
    g.at(kUpdateMatrix);
    g.import(kNidScale);
    g.load();
    // The object is 0x90 bytes from the fake heap. Only model, kind, frame and speed are set.
    const u32 o = g.k.heap(0x90);
    guest_write32(o + 0x04, static_cast<u32>(row.model));
    guest_write32(o + 0x20, static_cast<u32>(row.kind));
    guest_write32(o + 0x28, row.before);
    guest_write32(o + 0x88, row.speed);
    guest_write32(g.rec<FieldState>(FieldState::frame_count), row.frame_count);
    g.run("libfield.AnimateObject", {o});
    EXPECT_EQ(guest_read32(o + 0x28), row.after);
  }
}

TEST(FieldMapScene, AnimateObjectMatricesShadowAndAttachment) {
  for (u32 attachment : {0u, 0x08A12340u}) {
    FieldGame g;
    g.at(kUpdateMatrix).returns(0x11);
    g.at(kAttachment).returns(0x22);
    // The scale import writes three floats into the block it is given. Those same floats must then
    // appear in the shadow record.
    g.import(kNidScale).answers([](CpuContext* c) { put3(c->gpr[R_A0], 1.5f, -2.0f, 0.25f); });
    g.load();
    const u32 o = g.k.heap(0x90);
    guest_write32(o + 0x84, attachment);
    fill_pattern(g.rec<FieldShadowOffset>(), 32);
    const u32 untouched = guest_read32(g.rec<FieldShadowOffset>(0x0C));
    const kit::Result r = g.run("libfield.AnimateObject", {o});
    // The scale result is written into a block 16 bytes below the sp the run ends with.
    const u32 block = r.cpu.gpr[R_SP] - 16;
    std::vector<kit::Expected> want = {{off(kUpdateMatrix), {o + 0x14, o + 0x40}, {}},
                                       {nid(kNidScale), {block, 0x09993B70}, {0.2f}}};  // fixed at every base
    // The attachment is called only when the object's word at 0x84 is nonzero, and it receives
    // that word.
    if (attachment) want.push_back({off(kAttachment), {attachment}, {}});
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(get3(g.rec<FieldShadowOffset>(0x10)), (std::vector<float>{1.5f, -2.0f, 0.25f}));
    // Word 0x1C of the shadow record is cleared.
    EXPECT_EQ(guest_read32(g.rec<FieldShadowOffset>(0x1C)), 0u);
    EXPECT_EQ(guest_read32(g.rec<FieldShadowOffset>(0x0C)), untouched) << "the rest of the record stays";
  }
}

// --- the scene's frame step ---

struct SceneGame {
  FieldGame g;
  s32 area = 0;
  SceneGame() {
    g.import(kNidStepDrawable);
    g.at(kWorldToCell).answers([](CpuContext* c) {
      // Cells are the doubled coordinates turned into integers. For example, x = 7.9 gives 15.8,
      // which becomes 15, and z = -0.25 gives -0.5, which becomes 0.
      guest_write32(c->gpr[R_A0], static_cast<u32>(field_float_to_int(c->fpr[12] * 2.0f)));
      guest_write32(c->gpr[R_A1], static_cast<u32>(field_float_to_int(c->fpr[13] * 2.0f)));
    });
    // The area comes from the test's own field, so each test can move the player between areas.
    g.at(kAreaOfCell).answers([this](CpuContext* c) { c->gpr[R_V0] = static_cast<u32>(area); });
    g.at(kUpdateNpcs);
    g.load();
  }
  void player_at(float x, float z) {
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), 1);
    put3(g.rec<FieldPlayer>(FieldPlayer::position), x, 0, z);
  }
  u32 word(u32 field) const { return guest_read32(scene(g, field)); }
};

TEST(FieldMapScene, UpdateStepsDrawablesWhileTheCountAllows) {
  SceneGame t;
  const u32 drawables[] = {0x08A00100, 0, 0x08A00300, 0x08A00400};
  // Drawable slots start at scene 0x10, and a null slot is skipped without a call.
  for (u32 i = 0; i < 4; ++i) guest_write32(scene(t.g, 0x10 + 4 * i), drawables[i]);
  // Word 0x3F0 is the number of slots the loop may visit.
  guest_write32(scene(t.g, 0x3F0), 3);
  // The first step raises the count: the loop reads it again.
  t.g.import(kNidStepDrawable).answers([&](CpuContext*) { guest_write32(scene(t.g, 0x3F0), 4); });
  t.g.run("libfield.UpdateMapScene");
  EXPECT_EQ(t.g.calls_differ({{nid(kNidStepDrawable), {0x08A00100}, {}},
                              {nid(kNidStepDrawable), {0x08A00300}, {}},
                              {nid(kNidStepDrawable), {0x08A00400}, {}},
                              {off(kUpdateNpcs), {}, {}}}),
            Lines{});
}

TEST(FieldMapScene, AreaChangeCountsThirtyFramesAndTheThirtyFirstUpdateClearsIt) {
  SceneGame t;
  t.player_at(7.9f, -0.25f);
  t.area = 0;
  // The two cell words sit 8 bytes below the sp the run ends with.
  const u32 cell = t.g.run("libfield.UpdateMapScene").cpu.gpr[R_SP] - 8;
  EXPECT_EQ(t.g.calls_differ({{off(kWorldToCell), {cell, cell + 4}, {7.9f, -0.25f}},
                              {off(kAreaOfCell), {15, 0}, {}},
                              {off(kUpdateNpcs), {}, {}}}),
            Lines{});
  // Area 0 matches the cleared current area, so no change is flagged.
  EXPECT_EQ(t.word(0x410), 0u);
  t.area = 1;
  // After moving to area 1, word 0x410 stays 1 while 0x414 counts the updates from 1 to 30.
  for (u32 update = 1; update <= 30; ++update) {
    t.g.run("libfield.UpdateMapScene");
    ASSERT_EQ(t.word(0x410), 1u) << update;
    ASSERT_EQ(t.word(0x414), update);
  }
  // Word 0x3F4 takes the new area and 0x3F8 keeps the one it left.
  EXPECT_EQ(t.word(0x3F4), 1u);
  EXPECT_EQ(t.word(0x3F8), 0u);
  t.g.run("libfield.UpdateMapScene");
  // The 31st update clears the flag and leaves the count at 30.
  EXPECT_EQ(t.word(0x410), 0u);
  EXPECT_EQ(t.word(0x414), 30u);
  // Another area starts a new count at once.
  t.area = -1;
  t.g.run("libfield.UpdateMapScene");
  EXPECT_EQ(t.word(0x410), 1u);
  EXPECT_EQ(t.word(0x414), 1u);
  EXPECT_EQ(t.word(0x3F8), 1u);
  EXPECT_EQ(t.word(0x3F4), static_cast<u32>(-1));
}

TEST(FieldMapScene, WithoutAPlayerTheAreaStaysAndAWordOtherThanOneIsNotCounted) {
  SceneGame t;
  t.area = 1;
  guest_write32(scene(t.g, 0x410), 2);
  guest_write32(scene(t.g, 0x414), 5);
  // Without a player the area is not looked up. A change word of 2 does not count, so nothing in
  // memory changes.
  const kit::Result r = t.g.run("libfield.UpdateMapScene");
  EXPECT_EQ(t.g.calls_differ({{off(kUpdateNpcs), {}, {}}}), Lines{});
  EXPECT_EQ(r.changed, Ranges{});
}

// --- the people ---

struct PeopleGame {
  FieldGame g;
  std::vector<float> measures;  // f0 of the length call, per person
  std::vector<std::vector<float>> offsets;  // the person's position less the origin, as the subtraction saw it
  size_t asked = 0;

  PeopleGame() {
    // The subtraction's third argument is read, which the expected offsets below compare against.
    g.import(kNidSubtract).answers([this](CpuContext* c) { offsets.push_back(get3(c->gpr[R_A2])); });
    // Each length call returns the next measure in order, and 0 once the list runs out.
    g.at(kLength).answers([this](CpuContext* c) { c->fpr[0] = asked < measures.size() ? measures[asked++] : 0.0f; });
    g.at(kProximity);
    g.at(kKind0);
    g.at(kKind1);
    g.load();
    guest_write32(g.rec<FieldPlayer>(FieldPlayer::present), 1);
    guest_write32(g.rec<FieldState>(FieldState::scene_ready), 1);
    // The origin the people are measured from. A person at (4, 4.5, 5) is offset from it by (3,
    // 2.5, 2).
    put3(scene(g, 0x404), 1.0f, 2.0f, 3.0f);
  }
  // A person in entry j with its object in the heap.
  u32 person(u32 j, s32 kind, s32 type, u32 state) {
    const u32 o = g.k.heap(0x30);
    guest_write32(o + 0x04, static_cast<u32>(kind));
    put3(o + 0x0C, 4.0f, 4.5f, 5.0f);
    guest_write32(o + 0x28, static_cast<u32>(type));
    // Entries are 96 bytes from scene 0x30, each pointing to its object, with a state word at
    // 0x50. The count at 0x400 is set so that entry j is the last.
    const u32 entry = scene(g, 0x30 + 96 * j);
    guest_write32(entry, o);
    guest_write32(entry + 0x50, state);
    guest_write32(scene(g, 0x400), j + 1);
    return entry;
  }
};

TEST(FieldMapScene, NpcsDoNothingWithoutObjectsPlayerOrReadyScene) {
  struct Row {
    u32 present, ready;
    s32 count;
  };
  // Rows: no entries, a negative count, no player, and a scene not ready. Each one leaves the pass
  // without a call.
  const Row rows[] = {{1, 1, 0}, {1, 1, -3}, {0, 1, 1}, {1, 0, 1}};
  for (const Row& row : rows) {
    PeopleGame t;
    t.person(0, 0, 0, 3);
    guest_write32(t.g.rec<FieldPlayer>(FieldPlayer::present), row.present);
    guest_write32(t.g.rec<FieldState>(FieldState::scene_ready), row.ready);
    guest_write32(scene(t.g, 0x400), static_cast<u32>(row.count));
    const kit::Result r = t.g.run("libfield.UpdateMapNpcs");
    EXPECT_TRUE(t.g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});  // and sp as it was: the run checks it
  }
}

TEST(FieldMapScene, NpcRulesAsATable) {
  constexpr s32 kNoHour = -100;
  struct Row {
    const char* what;
    s32 map;
    u32 mode;
    s32 hour, type, kind;
    u32 state;
    float measure;
    u32 state_after;
    std::vector<u32> proximity;  // a0, a1 of the call at 0x5B40, none when empty
  };
  // A measure of 0.75 is near and 0.76 is far. A near person in state 2 or 3 goes to 1 with the
  // call (0, kind). A far person in state 0 or 1 goes to 3, with (1, 0) except for kind 1. On maps
  // 37 and 12 at hours 22 and 23, types 38, 13 and 19 keep their state. Map 2 in mode 1 never goes
  // near.
  const Row rows[] = {
      {"day, noticed, near", 5, 0, 10, 38, 1, 2, 0.75f, 1, {0, 1}},
      {"day, noticed, near, kind 0", 5, 0, 10, 0, 0, 3, 0.5f, 1, {0, 0}},
      {"day, noticed, far", 5, 0, 10, 0, 0, 3, 0.76f, 3, {}},
      {"day, near person goes far", 5, 0, 10, 0, 0, 1, 0.76f, 3, {1, 0}},
      {"day, near person of kind 1 goes far", 5, 0, 10, 0, 1, 1, 0.76f, 3, {}},
      {"day, state 0 far", 5, 0, 10, 0, 0, 0, 2.0f, 3, {1, 0}},
      {"day, state 0 near", 5, 0, 10, 0, 0, 0, 0.75f, 0, {}},
      {"night, type 38", 37, 0, 22, 38, 1, 2, 0.5f, 2, {}},
      {"night, type 13", 12, 0, 23, 13, 0, 3, 0.5f, 3, {}},
      {"night, type 19", 37, 0, 22, 19, 0, 2, 0.1f, 2, {}},
      {"night, type 20 keeps the day rule", 37, 0, 22, 20, 0, 2, 0.1f, 1, {0, 0}},
      {"night, type 12 keeps the day rule", 37, 0, 22, 12, 1, 3, 0.1f, 1, {0, 1}},
      {"hour 21 is day", 37, 0, 21, 38, 0, 2, 0.1f, 1, {0, 0}},
      {"no hour is day", 37, 0, kNoHour, 38, 0, 2, 0.1f, 1, {0, 0}},
      {"night, near person goes far", 37, 0, 22, 38, 0, 1, 0.9f, 3, {1, 0}},
      {"map 2 in mode", 2, 1, 0, 0, 0, 3, 0.1f, 3, {}},
      {"map 2 in mode, state 0 far", 2, 1, 0, 0, 0, 0, 0.9f, 3, {1, 0}},
      {"map 2 without mode", 2, 0, 0, 0, 0, 3, 0.1f, 1, {0, 0}},
      {"night hour on another map", 5, 0, 23, 38, 1, 2, 0.1f, 1, {0, 1}},
      {"kind 2: no dispatch", 5, 0, 10, 0, 2, 2, 0.1f, 1, {0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PeopleGame t;
    set_map(t.g, row.map);
    guest_write32(t.g.rec<FieldState>(FieldState::mode), row.mode);
    const u32 hour = t.g.k.heap(4);
    guest_write32(hour, static_cast<u32>(row.hour));
    // The hour word is passed through a pointer. A null pointer means no hour, which these rows
    // treat as day.
    guest_write32(t.g.rec<FieldArguments>(FieldArguments::hour), row.hour == kNoHour ? 0 : hour);
    const u32 entry = t.person(0, row.kind, row.type, row.state);
    t.measures = {row.measure};
    const kit::Result r = t.g.run("libfield.UpdateMapNpcs");
    // The measuring block lies 32 bytes below the sp the run ends with. The difference is written
    // to its upper half, which the length then measures.
    const u32 block = r.cpu.gpr[R_SP] - 32;
    std::vector<kit::Expected> want = {{nid(kNidSubtract), {block + 16, t.g.base + 0x47054, block}, {}},
                                       {off(kLength), {block + 16}, {}}};
    if (!row.proximity.empty()) want.push_back({off(kProximity), row.proximity, {}});
    // After the rules, kinds 0 and 1 are each handed to their own function with the entry's
    // address. Kind 2 gets no call.
    if (row.kind == 0) want.push_back({off(kKind0), {entry}, {}});
    if (row.kind == 1) want.push_back({off(kKind1), {entry}, {}});
    EXPECT_EQ(t.g.calls_differ(want), Lines{});
    EXPECT_EQ(guest_read32(entry + 0x50), row.state_after);
    // (4, 4.5, 5) less (1, 2, 3) is (3, 2.5, 2).
    EXPECT_EQ(t.offsets, (std::vector<std::vector<float>>{{3.0f, 2.5f, 2.0f}}));
  }
}

TEST(FieldMapScene, NpcsWalkEveryEntryReadingTheCountAgain) {
  PeopleGame t;
  set_map(t.g, 5);
  const u32 e0 = t.person(0, 0, 0, 0);
  const u32 e1 = t.person(1, 1, 0, 0);
  guest_write32(scene(t.g, 0x400), 1);
  // The count starts at 1, and the first entry's kind 0 call raises it to 2. The loop reads it
  // again, so entry 1 is still visited.
  t.g.at(kKind0).answers([&](CpuContext*) { guest_write32(scene(t.g, 0x400), 2); });
  t.measures = {2.0f, 0.25f};
  t.g.run("libfield.UpdateMapNpcs");
  // Entry 0 is far at 2.0 and moves from state 0 to 3. Entry 1 is near at 0.25 and stays 0.
  EXPECT_EQ(guest_read32(e0 + 0x50), 3u);
  EXPECT_EQ(guest_read32(e1 + 0x50), 0u);
  EXPECT_EQ(t.g.k.calls.back().target(), off(kKind1));
  // Entry 1 is at scene + 0x30 + 96. That is base + 0x41C10 + 96, because the scene record starts
  // at base + 0x41BE0.
  EXPECT_EQ(t.g.k.calls.back().a[0], t.g.base + 0x41C10 + 96);
}

// --- drawing ---

// Every drawing call advances its cursor by 4; the scene list functions too.
struct DrawGame {
  FieldGame g;
  std::vector<u32> pair_at_overlap;          // T + 0, T + 4 as the drawable's draw saw them
  std::vector<float> origin_before_scale;    // the copy of the origin before its scale
  std::vector<std::vector<u32>> markers;     // T + 0x20 .. T + 0x2C at each marker, as words

  static constexpr u32 kChainNids[] = {0x42110BF9, 0xC62F9EAC, 0xF462EE6E, 0x5CBB9E43,
                                       0xC8DF61CD, 0xE6E4401F, 0x578BC0A3, 0xF566A6A1};
  DrawGame() {
    // The layer cursor for layer n is 0x08B00000 + 0x1000 * n.
    g.import(kNidLayerCursor).answers([](CpuContext* c) { c->gpr[R_V0] = 0x08B00000 + 0x1000 * c->gpr[R_A0]; });
    for (u32 n : kChainNids) g.import(n).draws(4);
    g.import(kNidLayerDone).returns(0x1D);
    for (u32 n : {kNidMatrixMode, kNidPush, kNidIdentity, kNidTranslate, kNidPop}) g.import(n);
    g.import(kNidScale).answers([this](CpuContext* c) { origin_before_scale = get3(c->gpr[R_A1]); });
    for (u32 o : {0x50E8u, 0x5034u, 0x51DCu, 0x54B4u, 0x5700u, 0x5A00u, kGroundHeight}) g.at(o);
    g.at(0x52E0).draws(4);
    g.at(0x15010).draws(4);
    g.at(0x28318).draws(4);
    // Each marker records the four words at its second argument and moves the list by 4.
    g.at(0x28394).answers([this](CpuContext* c) {
      std::vector<u32> m;
      for (u32 i = 0; i < 4; ++i) m.push_back(guest_read32(c->gpr[R_A1] + 4 * i));
      markers.push_back(m);
      c->gpr[R_V0] = c->gpr[R_A0] + 4;
    });
    g.at(0x286BC).draws(4);
    // The hook returns 0 for a null handler and otherwise 0x5A7ED. The draw must pass that value
    // back in its second hook call to put the previous handler back.
    g.import(kNidDrawableHook).answers([](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A2] == 0 ? 0 : 0x5A7ED; });
    g.import(kNidDrawDrawable).answers([this](CpuContext* c) {
      pair_at_overlap = {guest_read32(c->gpr[R_A1]), guest_read32(c->gpr[R_A1] + 4)};
    });
    // Cell-to-world writes (x, 0.5, z) as floats, so cell (4, -2) lands at (4.0, 0.5, -2.0).
    g.at(kCellToWorld).answers([](CpuContext* c) {
      put3(c->gpr[R_A0], static_cast<float>(static_cast<s32>(c->gpr[R_A1])), 0.5f,
           static_cast<float>(static_cast<s32>(c->gpr[R_A2])));
    });
    g.load();
    const u32 word = g.k.heap(4);
    guest_write32(word, 1);
    // Scene word 0x008 points to a word holding 1. Drawing needs both to be nonzero.
    guest_write32(scene(g, 0x008), word);
    put3(scene(g, 0x404), 1.0f, 2.0f, 3.0f);
  }
};

// The calls of one layer set-up: the cursor, the chain, the cursor handed back.
void layer_calls(std::vector<kit::Expected>& want, u32 layer, const std::vector<std::pair<u32, std::vector<u32>>>& steps) {
  want.push_back({nid(kNidLayerCursor), {layer}, {}});
  // Each chain step gets the current cursor and moves it by 4, and LayerDone gets the final one.
  // Layer 1's 11 steps start at 0x08B01000 and end at 0x08B0102C.
  u32 h = 0x08B00000 + 0x1000 * layer;
  for (const auto& [n, args] : steps) {
    std::vector<u32> a = {h};
    a.insert(a.end(), args.begin(), args.end());
    want.push_back({nid(n), a, {}});
    h += 4;
  }
  want.push_back({nid(kNidLayerDone), {h}, {}});
}

std::vector<kit::Expected> expected_draw(const FieldGame& g, u32 t, u32 change, s32 previous, s32 map,
                                         const std::vector<std::pair<s32, s32>>& cells) {
  std::vector<kit::Expected> want;
  layer_calls(want, 1,
              {{0x42110BF9, {0}},       {0xC62F9EAC, {2}},          {0xF462EE6E, {3}}, {0xF462EE6E, {1}},
               {0x5CBB9E43, {0, 2, 3}}, {0xF462EE6E, {4}},          {0xC8DF61CD, {6, 0, 255}},
               {0xF462EE6E, {0}},       {0xE6E4401F, {1, 1}},       {0x578BC0A3, {1, 2, 255}}, {0xF566A6A1, {0, 0, 2}}});
  layer_calls(want, 2,
              {{0xF462EE6E, {1}}, {0x5CBB9E43, {0, 2, 3}}, {0xF462EE6E, {4}}, {0xC8DF61CD, {6, 0, 255}},
               {0xF462EE6E, {0}}, {0x578BC0A3, {1, 0, 255}}});
  for (const kit::Expected& e : std::vector<kit::Expected>{{nid(kNidMatrixMode), {2}, {}}, {nid(kNidPush), {}, {}},
                                                           {nid(kNidIdentity), {}, {}},
                                                           {nid(kNidScale), {t + 0x40, t + 0x40}, {-1.0f}},
                                                           {nid(kNidTranslate), {t + 0x40}, {}}})
    want.push_back(e);
  // Change words 0 and 1 draw the area through layer 1, while 2 and above skip it.
  if (change <= 1) {
    for (u32 o : {0x50E8u, 0x5034u, 0x51DCu}) want.push_back({off(o), {0}, {}});
    want.push_back({nid(kNidLayerCursor), {1}, {}});
    want.push_back({off(0x52E0), {0x08B01000}, {}});
    want.push_back({nid(kNidLayerDone), {0x08B01004}, {}});
  }
  if (change == 1) {
    want.push_back({off(0x54B4), {}, {}});
    // Only a previous area from 0 to 7 selects a drawable, read from scene 0x10 + 4 * previous.
    // The test fills these slots with 0x08A00100 * (i + 1).
    if (previous >= 0 && previous < 8) {
      const u32 d = 0x08A00100 * static_cast<u32>(previous + 1);
      want.push_back({nid(kNidDrawableHook), {d, 1, g.base + 0x5630}, {}});
      want.push_back({nid(kNidDrawDrawable), {d, t}, {}});
      want.push_back({nid(kNidDrawableHook), {d, 1, 0x5A7ED}, {}});
    }
    want.push_back({off(0x5700), {}, {}});
  }
  want.push_back({nid(kNidMatrixMode), {2}, {}});
  want.push_back({nid(kNidPop), {}, {}});
  want.push_back({nid(kNidLayerCursor), {1}, {}});
  want.push_back({off(0x15010), {0x08B01000}, {}});
  want.push_back({off(0x28318), {0x08B01004}, {}});
  // The list starts after 0x15010 and 0x28318 have each moved the layer 1 cursor by 4.
  u32 list = 0x08B01008;
  // Map 3 places one marker at the ground height of a fixed point. Other maps place one marker for
  // each cell in the scene's list.
  if (map == 3) {
    want.push_back({off(kGroundHeight), {t + 0x50}, {-1.5f, 6.25f}});
    want.push_back({off(0x28394), {list, t + 0x20}, {}});
    list += 4;
  } else {
    for (const auto& [x, z] : cells) {
      want.push_back({off(kCellToWorld), {t + 0x30, static_cast<u32>(x), static_cast<u32>(z)}, {}});
      want.push_back({off(0x28394), {list, t + 0x20}, {}});
      list += 4;
    }
  }
  want.push_back({off(0x286BC), {list}, {}});
  want.push_back({nid(kNidLayerDone), {list + 4}, {}});
  want.push_back({off(0x5A00), {static_cast<u32>(map)}, {}});
  return want;
}

TEST(FieldMapScene, DrawNeedsTheWordAndWhatItPointsTo) {
  for (u32 pointed : {0u, 1u}) {
    DrawGame t;
    // Clearing either the scene word or the word it points to stops the draw before any call.
    if (pointed) guest_write32(scene(t.g, 0x008), 0);
    else guest_write32(guest_read32(scene(t.g, 0x008)), 0);
    const kit::Result r = t.g.run("libfield.DrawMapScene");
    EXPECT_TRUE(t.g.k.calls.empty());
    EXPECT_EQ(r.changed, Ranges{});
  }
}

// The block's head is zeroed from T + 0x08 to T + 0x33 before the first
// matrix call: seen over a stack that held a pattern.
TEST(FieldMapScene, TheBlocksHeadIsZeroedToItsFullSize) {
  DrawGame t;
  std::vector<u32> head;
  t.g.import(kNidMatrixMode).answers([&](CpuContext* c) {
    if (!head.empty()) return;
    for (u32 i = 0x08; i < 0x34; i += 4) head.push_back(guest_read32(c->gpr[R_SP] + i));
  });
  set_map(t.g, 3);
  // The pattern covers the 256 bytes below the entry sp, where the draw's block lies.
  fill_pattern(kit::kStackTop - 0x100 - 256, 256);
  t.g.run("libfield.DrawMapScene");
  // Eleven words from T + 0x08 to T + 0x33 are found zero.
  EXPECT_EQ(head, std::vector<u32>(11, 0));
}

TEST(FieldMapScene, DrawByAreaChangeWordPreviousAreaAndMap) {
  struct Row {
    const char* what;
    u32 change;
    s32 previous, map;
  };
  const Row rows[] = {{"no change, map 3", 0, 0, 3},       {"overlap from area 1", 1, 1, 5},
                      {"overlap from area 0 on map 3", 1, 0, 3}, {"word 2: no area drawing", 2, 1, 5},
                      {"word 7", 7, 1, 3},                 {"previous area -1", 1, -1, 5},
                      {"previous area 8", 1, 8, 5},        {"previous area 7", 1, 7, 5}};
  // The expected cells come from the 16-bit pairs written below: 0xFFFE and 0xFFFF read as -2 and
  // -1.
  const std::vector<std::pair<s32, s32>> cells = {{4, -2}, {-1, 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DrawGame t;
    guest_write32(scene(t.g, 0x410), row.change);
    guest_write32(scene(t.g, 0x3F8), static_cast<u32>(row.previous));
    for (u32 i = 0; i < 8; ++i) guest_write32(scene(t.g, 0x10 + 4 * i), 0x08A00100 * (i + 1));
    set_map(t.g, row.map);
    // Map 3's fixed point is at module 0x375E0. Its marker carries the word at 0x375FC, and every
    // cell marker carries the word at 0x3760C.
    put3(t.g.mod(0x375E0), -1.5f, 0.5f, 6.25f);
    guest_write32(t.g.mod(0x375FC), 0x3F3);
    guest_write32(t.g.mod(0x3760C), 0x60C);
    const u32 list = t.g.k.heap(8);
    guest_write16(list + 0, 4);
    guest_write16(list + 2, 0xFFFE);
    guest_write16(list + 4, 0xFFFF);
    guest_write16(list + 6, 9);
    guest_write32(scene(t.g, 0x41C), list);
    // Word 0x420 gives the number of cell pairs in the list that 0x41C points to.
    guest_write32(scene(t.g, 0x420), 2);
    const kit::Result r = t.g.run("libfield.DrawMapScene");
    // The draw's block lies 256 bytes below the sp the run ends with.
    const u32 block = r.cpu.gpr[R_SP] - 256;
    EXPECT_EQ(t.g.calls_differ(expected_draw(t.g, block, row.change, row.previous, row.map, cells)), Lines{});
    EXPECT_EQ(t.origin_before_scale, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    if (row.change == 1 && row.previous >= 0 && row.previous < 8) {
      EXPECT_EQ(t.pair_at_overlap, (std::vector<u32>{1, 1}));
    }
    if (row.map == 3) {
      EXPECT_EQ(t.markers, (std::vector<std::vector<u32>>{
                               {kit::float_bits(-1.5f), kit::float_bits(0.5f), kit::float_bits(6.25f), 0x3F3}}));
    } else {
      EXPECT_EQ(t.markers, (std::vector<std::vector<u32>>{
                               {kit::float_bits(4.0f), kit::float_bits(0.5f), kit::float_bits(-2.0f), 0x60C},
                               {kit::float_bits(-1.0f), kit::float_bits(0.5f), kit::float_bits(9.0f), 0x60C}}));
    }
    // The block's head: the words 1 and 2 (1 and 1 after an overlap), then zeros up to T + 0x33.
    EXPECT_EQ(guest_read32(block), 1u);
    // The drawable's draw sets word 4 to 1 during an overlap. Otherwise the word stays 2.
    EXPECT_EQ(guest_read32(block + 4), row.change == 1 ? 1u : 2u);
    for (u32 i = 0x08; i < 0x20; i += 4) EXPECT_EQ(guest_read32(block + i), 0u) << i;
  }
}

}  // namespace
