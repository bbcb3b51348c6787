// The field's 3D set-up against the fake game: the traces of the camera,
// look-at, shake scene and quads against tables written out by hand (NIDs,
// arguments, float registers at each call), the shake's offsets worked out
// in single precision, the light's colours and the fade quad's vertex bytes.
#include "field_game.h"

namespace {

using namespace fieldtest;

constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidPad = 0xF5E3080C;
constexpr u32 kNidMode = 0x4F22C9AA, kNidIdentity = 0x9EFDC9B9, kNidMatrix = 0x53636C1D, kNidRandom = 0x74510178;
constexpr u32 kNidOn = 0x4175E3DB, kNidOff = 0xF462EE6E;
// Chained imports answer a0 + 1, so the n-th cursor call in a trace is expected to get kH + n, and
// a final v0 of kH + n shows that n such calls ran.
constexpr u32 kH = 0x08A00000;  // the caller's cursor
constexpr u32 kNeg1 = 0xFFFFFFFF;

// Guest address of the byte at offset field inside the FieldCamera record, wherever the module is
// loaded.
u32 cam(const FieldGame& g, u32 field) { return g.rec<FieldCamera>(field); }

// Cursor calls: each returns its a0 + 1, so the trace shows the chain.
void chained(FieldGame& g, std::initializer_list<u32> nids) {
  // Registers each NID once; a NID that appears several times in a trace, like kNidOn or kNidOff,
  // answers every call the same way.
  for (u32 n : nids) g.import(n).draws(1);
}

// The expected address is relative to g.base, so the test holds in both runs, at either module
// base.
TEST(FieldCamera, CameraVectorIsTheViewRow) {
  FieldGame g;
  g.load();
  EXPECT_EQ(g.run("libfield.CameraVector").v0, g.base + 0x7CF570);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldCamera, SetupCamera3DTrace) {
  FieldGame g;
  // Seventeen cursor-taking NIDs make 23 calls (entries kH to kH + 22 below), which is why the run
  // must end with v0 = kH + 23.
  chained(g, {0xB56890DA, 0x0939B6BE, 0x758DE09D, 0x5CBB9E43, kNidOn, 0x20560342, kNidOff, 0xC8DF61CD, 0x348F1A33,
              0xA36635DA, 0x5C1AEE8E, 0x23E69878, 0x917CC4D5, 0x1D98951B, 0x399AC68A, 0x42110BF9, 0xE6E4401F});
  // Calls that take no cursor answer 0xBAD, so if one of their results leaked into the cursor
  // chain, a later expected a0 would not match.
  for (u32 n : {kNidMode, kNidIdentity, 0x8EA5CCE1u}) g.import(n).returns(0xBAD);
  std::vector<u8> block;
  // Copies the 12 bytes it is handed, so the test can check which bytes the function passed, not
  // only their address.
  g.import(0x42C464D5).returns(0xBAD).answers([&](CpuContext* c) {
    for (u32 i = 0; i < 12; ++i) block.push_back(guest_read8(c->gpr[R_A0] + i));
    c->gpr[R_V0] = 0xBAD;
  });
  g.load();
  // Patterned source bytes, so the copy compared below cannot match by chance on zeros.
  fill_pattern(g.mod(0x39ADC), 12);
  const kit::Result r = g.run("libfield.SetupCamera3D", {kH});
  // The orthographic bounds are half the 480 x 272 viewport set earlier: 480 / 2 = 240 and 272 / 2
  // = 136.
  const std::vector<kit::Expected> want = {
      {nid(0xB56890DA), {kH, 1808, 1912}, {}},
      {nid(0x0939B6BE), {kH + 1, 2048, 2048, 480, 272}, {}},
      {nid(0x758DE09D), {kH + 2, 0xFFFF, 0}, {}},
      {nid(0x5CBB9E43), {kH + 3, 0, 2, 3}, {}},
      {nid(kNidOn), {kH + 4, 4}, {}},
      {nid(0x20560342), {kH + 5, 0, 0, 480, 272}, {}},
      {nid(kNidOff), {kH + 6, 2}, {}},
      {nid(0xC8DF61CD), {kH + 7, 6, 0, 255}, {}},
      {nid(kNidOn), {kH + 8, 0}, {}},
      {nid(0x348F1A33), {kH + 9, 7}, {}},
      {nid(kNidOff), {kH + 10, 1}, {}},
      {nid(0xA36635DA), {kH + 11, 1}, {}},
      {nid(kNidOff), {kH + 12, 5}, {}},
      {nid(kNidOn), {kH + 13, 9}, {}},
      {nid(0x5C1AEE8E), {kH + 14, 1}, {}},
      {nid(kNidOff), {kH + 15, 8}, {}},
      {nid(0x23E69878), {kH + 16, 0xFF0000FF}, {}},
      {nid(0x917CC4D5), {kH + 17, 0x404040}, {50.0f, 100.0f}},
      {nid(kNidOn), {kH + 18, 7}, {}},
      {nid(kNidMode), {0}, {}},
      {nid(kNidIdentity), {}, {}},
      {nid(0x8EA5CCE1), {}, {-240.0f, 240.0f, -136.0f, 136.0f, -10000.0f, 10000.0f}},
      {nid(0x42C464D5), {r.cpu.gpr[R_SP] - 16}, {}},
      {nid(kNidMode), {1}, {}},
      {nid(kNidIdentity), {}, {}},
      {nid(kNidMode), {2}, {}},
      {nid(kNidIdentity), {}, {}},
      {nid(0x1D98951B), {kH + 19}, {}},
      {nid(0x399AC68A), {kH + 20}, {}},
      {nid(0x42110BF9), {kH + 21}, {}},
      {nid(0xE6E4401F), {kH + 22, 1, 1}, {}},
  };
  // An empty Lines means the recorded calls match the table entry for entry, arguments and float
  // registers included.
  EXPECT_EQ(g.calls_differ(want), Lines{});
  EXPECT_EQ(r.v0, kH + 23);
  std::vector<u8> image;
  for (u32 i = 0; i < 12; ++i) image.push_back(guest_read8(g.mod(0x39ADC) + i));
  EXPECT_EQ(block, image);
  // Apart from the stack, the set-up writes no tracked memory.
  EXPECT_EQ(r.changed, Ranges{});
}

TEST(FieldCamera, SetupLookAtTraceWithAndWithoutShake) {
  constexpr u32 kMatrixAt = 0x08C40000;
  // Runs with the shake flag at the record's first word both clear and set; only the two extra
  // 0x15BE7861 calls should differ.
  for (u32 shake : {0u, 1u}) {
    SCOPED_TRACE(shake);
    FieldGame g;
    g.import(kNidMode).returns(0xBAD);
    g.import(kNidIdentity).returns(0xBAD);
    g.import(0x15BE7861).returns(0xBAD);
    g.import(0xD1C6F209).returns(0xBAD);
    g.import(kNidMatrix).returns(kMatrixAt);
    // The module's own routine at 0x7198 is stubbed to write the target (1.5, -2, 3.25) into the
    // buffer it gets.
    g.at(0x7198).answers([](CpuContext* c) {
      guest_write_float(c->gpr[R_A0], 1.5f);
      guest_write_float(c->gpr[R_A0] + 4, -2.0f);
      guest_write_float(c->gpr[R_A0] + 8, 3.25f);
    });
    std::vector<float> eye, target;
    std::vector<u32> up;
    g.import(0xE2A5CE8D).answers([&](CpuContext* c) {
      for (u32 i = 0; i < 16; i += 4) {
        eye.push_back(guest_read_float(c->gpr[R_A0] + i));
        target.push_back(guest_read_float(c->gpr[R_A1] + i));
        up.push_back(guest_read32(c->gpr[R_A2] + i));
      }
    });
    g.load();
    // Eye offset (0, 10.5, -20.25). The expected eye is this plus the target: (1.5, 8.5, -17.0).
    guest_write_float(g.mod(0x35CA0), 0.0f);
    guest_write_float(g.mod(0x35CA4), 10.5f);
    guest_write_float(g.mod(0x35CA8), -20.25f);
    // The up vector is read as raw words, so only an unchanged copy of these patterned bytes
    // passes.
    fill_pattern(g.mod(0x39AF0), 16);
    // Patterned matrix returned by kNidMatrix; its row at 0x30 must reach cam + 0x30.
    fill_pattern(kMatrixAt, 64);
    guest_write32(cam(g, 0), shake);
    const kit::Result r = g.run("libfield.SetupLookAt", {kH});
    ASSERT_FALSE(g.k.calls.empty());
    // Within this frame, eye goes at s + 0x20, target at s + 0x10, up at s, and the 0x7198 result
    // at s + 0x30.
    const u32 s = g.k.calls[0].sp;  // the 96-byte block
    std::vector<kit::Expected> want = {{nid(kNidMode), {1}, {}}, {off(0x7198), {s + 0x30}, {}}};
    // With shake, both vectors pass through 0x15BE7861 against the record at base + 0x7CF560. The
    // stub writes nothing, so eye and target are the same in both runs.
    if (shake) {
      want.push_back({nid(0x15BE7861), {s + 0x20, s + 0x20, g.base + 0x7CF560}, {}});
      want.push_back({nid(0x15BE7861), {s + 0x10, s + 0x10, g.base + 0x7CF560}, {}});
    }
    for (const kit::Expected& e : std::vector<kit::Expected>{{nid(0xE2A5CE8D), {s + 0x20, s + 0x10, s}, {}},
                                                             {nid(0xD1C6F209), {}, {}},
                                                             {nid(kNidMatrix), {}, {}},
                                                             {nid(kNidMode), {2}, {}},
                                                             {nid(kNidIdentity), {}, {}}})
      want.push_back(e);
    EXPECT_EQ(g.calls_differ(want), Lines{});
    EXPECT_EQ(r.v0, kH);  // its own a0, whatever the calls answer
    EXPECT_EQ(eye, (std::vector<float>{1.5f, 8.5f, -17.0f, 1.0f}));
    EXPECT_EQ(target, (std::vector<float>{1.5f, -2.0f, 3.25f, 1.0f}));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(up[i], guest_read32(g.mod(0x39AF0) + 4 * i));
    for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(guest_read32(cam(g, 0x30) + i), guest_read32(kMatrixAt + 0x30 + i));
    // The copied 16-byte matrix row is the only tracked write.
    EXPECT_EQ(r.changed, (Ranges{{cam(g, 0x30), 16}}));
  }
}

TEST(FieldCamera, LightColourByModeAndTheClearedLightBlock) {
  struct Row {
    u32 mode, colour;
  };
  // Modes 0 to 2 pick fixed colours. Mode 3 and 0x80000000 both fall to the colour built from s0
  // to s2, so a sign-bit mode takes the default too.
  const Row rows[] = {{0, 0xFFFFFFFF}, {1, 0xFF5AC8FF}, {2, 0xFFFF8C78}, {3, 0xFF123456}, {0x80000000, 0xFF123456}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    FieldGame g;
    chained(g, {0x1C2A8EDD, 0xD6E0AA6A, 0xD71FA940, 0x94982653});
    g.load();
    fill_pattern(cam(g, 0x40), 60);
    guest_write32(cam(g, 0x7C), row.mode);
    kit::RunSetup setup;
    setup.args = {kH};
    // s1 = 0x134 shows that only its low byte is used: 0xFF << 24 | 0x12 << 16 | 0x34 << 8 | 0x56
    // = 0xFF123456.
    setup.s[0] = 0x12;
    setup.s[1] = 0x134;
    setup.s[2] = 0x56;
    const kit::Result r = g.k.run(field_native("libfield.SetupLight"), g.m, setup);
    EXPECT_EQ(g.calls_differ({{nid(0x1C2A8EDD), {kH, 0, g.base + 0x7CF580}, {}},
                              {nid(0xD6E0AA6A), {kH + 1, row.colour}, {}},
                              {nid(0xD71FA940), {kH + 2}, {}},
                              {nid(0x94982653), {kH + 3}, {}}}),
              Lines{});
    EXPECT_EQ(r.v0, kH + 4);
    // The 60 bytes from cam + 0x40 are zeroed. The mode word just after them at 0x7C is left
    // alone.
    EXPECT_EQ(r.changed, (Ranges{{cam(g, 0x40), 60}}));
    for (u32 i = 0; i < 60; i += 4) EXPECT_EQ(guest_read32(cam(g, 0x40) + i), 0u);
    EXPECT_EQ(guest_read32(cam(g, 0x7C)), row.mode);
  }
}

TEST(FieldCamera, SceneStateListAndDrawShakeSceneChainTheThreeSetups) {
  FieldGame g;
  // The three module set-ups are stubbed as cursor chains, so their order is visible in the a0
  // values.
  for (u32 o : {0x15214u, 0x15430u, 0x15584u}) g.at(o).draws(1);
  g.import(kNidCursor).returns(0x08A10000);
  g.import(kNidLayerDone).returns(0xBAD);
  g.import(kNidMode).returns(0xBAD);
  g.import(kNidIdentity).returns(0x1D);
  g.load();
  kit::Result r = g.run("libfield.SceneStateList", {kH});
  EXPECT_EQ(g.calls_differ({{off(0x15214), {kH}, {}}, {off(0x15430), {kH + 1}, {}}, {off(0x15584), {kH + 2}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kH + 3);
  // DrawShakeScene takes its cursor from kNidCursor(0), runs the same three set-ups, hands h + 3
  // to kNidLayerDone and returns what kNidIdentity answers (0x1D).
  r = g.run("libfield.DrawShakeScene");
  const u32 h = 0x08A10000;
  EXPECT_EQ(g.calls_differ({{nid(kNidCursor), {0}, {}},
                            {off(0x15214), {h}, {}},
                            {off(0x15430), {h + 1}, {}},
                            {off(0x15584), {h + 2}, {}},
                            {nid(kNidLayerDone), {h + 3}, {}},
                            {nid(kNidMode), {2}, {}},
                            {nid(kNidIdentity), {}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, 0x1Du);
}

TEST(FieldShake, UpdateShakeReadsThePadThenUpdatesTheValues) {
  FieldGame g;
  g.import(kNidPad).returns(0x08C00000);
  g.at(0x15680).returns(0x5A);
  g.load();
  const kit::Result r = g.run("libfield.UpdateShake");
  // UpdateShake returns what 0x15680 returns; the pad call's result does not show in v0.
  EXPECT_EQ(g.calls_differ({{nid(kNidPad), {}, {}}, {off(0x15680), {}, {}}}), Lines{});
  EXPECT_EQ(r.v0, 0x5Au);
}

TEST(FieldShake, OffsetsAreTheLow16BitsModulo10TimesTheStep) {
  struct Row {
    const char* what;
    u32 level;
    float step;
  };
  const Row rows[] = {{"level 0", 0, 0.005f}, {"level 3", 3, 0.04f}, {"level 4: f20", 4, 0.75f},
                      {"level 0x80000000: f20", 0x80000000, 0.75f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    // Successive random results 9, 10, 65545 feed the offsets at 0x20, 0x24 and 0x28: 9 % 10 = 9,
    // 10 % 10 = 0, and (0x10009 & 0xFFFF) % 10 = 9.
    g.import(kNidRandom).then(9).then(10).returns(65545);
    g.load();
    // Levels 0 and 3 take steps 0.005 and 0.04. Levels 4 and 0x80000000 take f20 (0.75), which
    // setup.f20 passes in.
    guest_write32(cam(g, 0x14), row.level);
    guest_write32(cam(g, 0x18), 5);
    guest_write32(cam(g, 0x1C), 6);
    guest_write32(cam(g, 0), 1);
    kit::RunSetup setup;
    setup.f20 = 0.75f;
    const kit::Result r = g.k.run(field_native("libfield.UpdateShakeValues"), g.m, setup);
    EXPECT_EQ(g.calls_differ({{nid(kNidRandom), {}, {}}, {nid(kNidRandom), {}, {}}, {nid(kNidRandom), {}, {}}}), Lines{});
    const float nine = 9.0f * row.step;  // (65545 & 0xFFFF) % 10 is 9 too
    EXPECT_EQ(kit::float_bits(guest_read_float(cam(g, 0x20))), kit::float_bits(nine));
    EXPECT_EQ(kit::float_bits(guest_read_float(cam(g, 0x24))), kit::float_bits(0.0f));
    EXPECT_EQ(kit::float_bits(guest_read_float(cam(g, 0x28))), kit::float_bits(nine));
    // The frame count 5 is below the length 6, so the shake goes on and the count becomes 6.
    EXPECT_EQ(guest_read32(cam(g, 0x18)), 6u);
    EXPECT_EQ(guest_read32(cam(g, 0)), 1u);
    EXPECT_EQ(r.v0, 65545u);  // the last random call's
  }
  // Level 3 by hand: 0.04f is 0.039999999105930328, times 9 is 0.35999999195337295,
  // whose nearest float is 0x3EB851EB (0.3599999845), one below 0.36f.
  EXPECT_EQ(kit::float_bits(9.0f * 0.04f), 0x3EB851EBu);
  EXPECT_NE(kit::float_bits(9.0f * 0.04f), kit::float_bits(0.36f));
}

TEST(FieldShake, TheShakeEndsWithoutACallUnlessHeld) {
  struct Row {
    const char* what;
    u32 hold;
    s32 frames, length;
    bool ends;
  };
  // The shake ends when frames >= length under signed comparison, so -3 against 0 carries on,
  // unless the hold word at 0x10 is set.
  const Row rows[] = {{"frames 0 of 0", 0, 0, 0, true},    {"frames 7 of 6", 0, 7, 6, true},
                      {"negative length", 0, 0, -1, true}, {"frames 5 of 6", 0, 5, 6, false},
                      {"held at 7 of 6", 1, 7, 6, false},  {"negative frames", 0, -3, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FieldGame g;
    g.import(kNidRandom).returns(3);
    g.load();
    guest_write32(cam(g, 0), 1);
    guest_write32(cam(g, 0x10), row.hold);
    guest_write32(cam(g, 0x18), static_cast<u32>(row.frames));
    guest_write32(cam(g, 0x1C), static_cast<u32>(row.length));
    const kit::Result r = g.run("libfield.UpdateShakeValues");
    // An ending shake makes no random call and leaves v0 at the kit's sentinel; a running one
    // makes three calls and returns the last result, 3.
    EXPECT_EQ(g.k.calls.size(), row.ends ? 0u : 3u);
    EXPECT_EQ(guest_read32(cam(g, 0)), row.ends ? 0u : 1u);
    EXPECT_EQ(r.v0, row.ends ? kit::kV0Sentinel : 3u);
    if (row.ends) {
      // Only the low byte of the active flag changes; its other bytes were already zero.
      EXPECT_EQ(r.changed, (Ranges{{cam(g, 0), 1}}));
    }
  }
}

TEST(FieldQuads, DrawFadeQuadBuildsTheVertexBlockAndReadsTheCursorBack) {
  constexpr u32 kBlock = 0x08C50000;
  FieldGame g;
  u32 cursor_seen = 0;
  // a0 points at a stack slot that holds the caller's cursor. The stub checks it, advances it by
  // 24 bytes and returns the vertex block.
  g.import(0xDCFC7586).answers([&](CpuContext* c) {
    cursor_seen = guest_read32(c->gpr[R_A0]);
    guest_write32(c->gpr[R_A0], cursor_seen + 0x18);  // the display memory comes off the list
    c->gpr[R_V0] = kBlock;
  });
  g.at(0x157B0).returns(0xD0);
  g.load();
  fill_pattern(kBlock, 24);
  const kit::Result r = g.run("libfield.DrawFadeQuad", {kH, 0x1FFFF, 0x80402010});
  ASSERT_EQ(g.k.calls.size(), 2u);
  // 0x157B0 gets the cursor read back from the slot (kH + 0x18) and the block, and its 0xD0
  // becomes v0.
  EXPECT_EQ(g.calls_differ({{nid(0xDCFC7586), {g.k.calls[0].sp, 24}, {}}, {off(0x157B0), {kH + 0x18, kBlock}, {}}}),
            Lines{});
  EXPECT_EQ(cursor_seen, kH);
  EXPECT_EQ(r.v0, 0xD0u);
  // Two 12-byte vertices, each with colour 0x80402010 in little-endian order and coordinates (0,
  // 0) then (0x1E0, 0x110) = (480, 272). Both carry 0xFFFF, the low 16 bits of a1 = 0x1FFFF, then
  // two zero bytes.
  const u8 want[24] = {0x10, 0x20, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                       0x10, 0x20, 0x40, 0x80, 0xE0, 0x01, 0x10, 0x01, 0xFF, 0xFF, 0x00, 0x00};
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(guest_read8(kBlock + i), want[i]) << i;
}

TEST(FieldQuads, DrawFadeQuadWithoutDisplayMemoryWritesNothing) {
  FieldGame g;
  // A null block: nothing is written, and 0x157B0 gets the unchanged cursor kH and 0.
  g.import(0xDCFC7586).returns(0);
  g.at(0x157B0).returns(0xD0);
  g.load();
  const kit::Result r = g.run("libfield.DrawFadeQuad", {kH, 5, 0xFF000000});
  EXPECT_EQ(g.calls_differ({{nid(0xDCFC7586), {g.k.calls.at(0).sp, 24}, {}}, {off(0x157B0), {kH, 0}, {}}}), Lines{});
  EXPECT_EQ(r.changed, Ranges{});
}

TEST(FieldQuads, DrawQuadTrace) {
  constexpr u32 kVertices = 0x08C60000;
  FieldGame g;
  // Five chained NIDs cover eight calls, since kNidOn and kNidOff each run twice, hence v0 = kH +
  // 8.
  chained(g, {0x5CBB9E43, kNidOff, 0xCABEA834, kNidOn, 0x97DD82F2});
  g.load();
  const kit::Result r = g.run("libfield.DrawQuad", {kH, kVertices});
  EXPECT_EQ(g.calls_differ({{nid(0x5CBB9E43), {kH, 0, 2, 3}, {}},
                            {nid(kNidOff), {kH + 1, 4}, {}},
                            {nid(0xCABEA834), {kH + 2, kNeg1}, {}},
                            {nid(kNidOn), {kH + 3, 9}, {}},
                            {nid(kNidOn), {kH + 4, 1}, {}},
                            {nid(0x97DD82F2), {kH + 5, 6, 0x80011C, 2, 0, kVertices}, {}},
                            {nid(kNidOff), {kH + 6, 9}, {}},
                            {nid(kNidOff), {kH + 7, 1}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kH + 8);
  EXPECT_EQ(r.changed, Ranges{});
}

}  // namespace
