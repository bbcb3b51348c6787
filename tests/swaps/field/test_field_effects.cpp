// The field's effect layer against the fake game: the effect camera, the
// object matrix with its layout cache (and a failed allocation), the mask and
// veil state, and the draw pass over queues written for each case, its trace
// built step by step from the draw pass's list of steps.
#include "field_game.h"

namespace {

using namespace fieldtest;

// Runs the field library's effect functions in a fake game and checks the calls they make, the
// arguments of those calls, their return values and the guest memory they change. Each test
// follows the same order: build a FieldGame, script imports and module offsets, load(), seed guest
// memory, run one export, then compare the recorded calls with an expected list. MatrixGame wraps
// the object-matrix setup so the expected matrix calls can be rebuilt after every run. EffectsGame
// wraps the draw pass: it writes queue entries and rebuilds the expected trace, in which each
// drawing call takes a handle one past the previous one, starting at kH. The queue, its count and
// the three cached layout words all live in the FieldEffects record reached through fx.
constexpr u32 kNidCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidPad = 0xF5E3080C;
constexpr u32 kNidMode = 0x4F22C9AA, kNidIdentity = 0x9EFDC9B9, kNidMatrix = 0x53636C1D;
constexpr u32 kNidOn = 0x4175E3DB, kNidOff = 0xF462EE6E, kNidDepth = 0xC0AB60EF, kNidMask = 0x942E589C;
constexpr u32 kNidSort = 0x1B00FB95, kNidFlush = 0x5B05F797, kNidNormalize = 0x1FE543F1, kNidCross = 0xF16047DB;
// kAllocate and kGround are module offsets faked with g.at. kH is the first handle the cursor
// import hands out. kNeg1 is the all-ones word some calls receive as an argument.
constexpr u32 kAllocate = 0x7EF0, kGround = 0x3BDC;
constexpr u32 kH = 0x08A00000, kNeg1 = 0xFFFFFFFF;
// kPadRecord is the address the pad import returns in the draw tests, and kDrawA and kDrawB are
// draw functions faked with g.fn. Of the two objects, only kObjLate gets a word written, 7 at
// +0x8C, in EffectsGame's constructor, and the traces expect it in the late pass.
constexpr u32 kPadRecord = 0x08C00000, kDrawA = 0x08B00000, kDrawB = 0x08B00100;
constexpr u32 kObjEarly = 0x08C10000, kObjLate = 0x08C10100;

// fx gives the guest address of a byte offset in FieldEffects. entry gives queue entry i, with
// entries 80 bytes apart, so entry 2 starts at offset 160.
u32 fx(const FieldGame& g, u32 field) { return g.rec<FieldEffects>(field); }
u32 entry(const FieldGame& g, u32 i) { return fx(g, 80 * i); }

// Each listed import is faked with draws(1), so in the expected traces each of these calls takes
// the handle one past the previous call's.
void chained(FieldGame& g, std::initializer_list<u32> nids) {
  for (u32 n : nids) g.import(n).draws(1);
}

// The fade value lands at offset 0x40 of FieldEffectView and no call is made. v0 still holding the
// kit sentinel shows the function sets no return value.
TEST(FieldEffects, SetEffectFadeWritesTheWordOnly) {
  FieldGame g;
  g.load();
  const kit::Result r = g.run("libfield.SetEffectFade", {0xFADE});
  EXPECT_EQ(guest_read32(g.rec<FieldEffectView>(0x40)), 0xFADEu);
  EXPECT_EQ(r.v0, kit::kV0Sentinel);
  EXPECT_TRUE(g.k.calls.empty());
}

TEST(FieldEffects, PrepareEffectCameraTraceAndRows) {
  constexpr u32 kV = 0x08C20000;
  FieldGame g;
  // The normalize fake writes 0xA0, 0xA4, 0xA8 and 0xAC into its destination and returns 0x1FE, so
  // rows it fills can be recognised later.
  g.import(kNidNormalize).answers([](CpuContext* c) {
    for (u32 i = 0; i < 16; i += 4) guest_write32(c->gpr[R_A0] + i, 0xA0 + i);
    c->gpr[R_V0] = 0x1FE;
  });
  g.import(kNidCross).returns(0xC5);
  g.load();
  fill_pattern(g.mod(0x39C30), 32);  // the reference vector and the fourth row
  const kit::Result r = g.run("libfield.PrepareEffectCamera", {kV});
  ASSERT_FALSE(g.k.calls.empty());
  // The first call's first argument is S + 0x30, so subtracting 0x30 gives the base of the stack
  // block. That base must equal the stack pointer seen at the call.
  const u32 s = g.k.calls[0].a[0] - 0x30, view = g.rec<FieldEffectView>();
  EXPECT_EQ(s, g.k.calls[0].sp);  // the 80-byte block
  // Normalize the input into S+0x30, build S+0x40 and then S+0x20 with two cross products that
  // reuse each other's output, then normalize those into view rows 0 and 0x20.
  EXPECT_EQ(g.calls_differ({{nid(kNidNormalize), {s + 0x30, kV}, {}},
                            {nid(kNidCross), {s + 0x20, s + 0x40, s + 0x30}, {}},
                            {nid(kNidCross), {s + 0x40, s + 0x30, s + 0x20}, {}},
                            {nid(kNidNormalize), {view, s + 0x40}, {}},
                            {nid(kNidNormalize), {view + 0x20, s + 0x20}, {}}}),
            Lines{});
  // Row 0x30 is copied from module 0x39C40, which is the second 16 bytes of the 32-byte pattern
  // filled above.
  for (u32 i = 0; i < 16; i += 4) {
    EXPECT_EQ(guest_read32(view + 0x10 + i), 0xA0 + i);  // S + 0x30 as the first call left it
    EXPECT_EQ(guest_read32(view + 0x30 + i), guest_read32(g.mod(0x39C40) + i));
  }
  // v0 is the normalize fake's answer, so the function returns what its last normalize returned.
  EXPECT_EQ(r.v0, 0x1FEu);
  // Every recorded write lies within the first 64 bytes of the view.
  for (const kit::Range& c : r.changed) EXPECT_TRUE(c.addr >= view && c.addr + c.len <= view + 64) << c.addr;
}

// --- the object matrix ---

constexpr u32 kP = 0x08C30000, kM = 0x08C30100, kMatrixAt = 0x08C40000;

// Sets up UpdateObjectMatrix: the constructor takes the allocate fake from the test. The ground
// fake writes -0.5 into word 1 of the vector in a0. The matrix import returns kMatrixAt, three
// imports answer 0xBAD, and 0xD697947E records the row at a1 + 0x30 and returns 0xD69.
struct MatrixGame {
  FieldGame g;
  std::vector<float> b_row;  // B + 0x30 as the multiply sees it
  explicit MatrixGame(std::function<void(kit::Fake&)> allocate) {
    allocate(g.at(kAllocate));
    g.at(kGround).answers([](CpuContext* c) { guest_write_float(c->gpr[R_A0] + 4, -0.5f); });
    g.import(kNidMatrix).returns(kMatrixAt);
    for (u32 n : {0xBA5DC138u, 0x13A603EBu, 0x8B0A8B96u}) g.import(n).returns(0xBAD);
    g.import(0xD697947E).answers([this](CpuContext* c) {
      // Three floats are pushed per call; run clears b_row first, so b_row holds the row from the
      // latest run only.
      for (u32 i = 0; i < 12; i += 4) b_row.push_back(guest_read_float(c->gpr[R_A1] + 0x30 + i));
      c->gpr[R_V0] = 0xD69;
    });
    g.load();
    // P = (1.25, 7, -3.5). The ground call gets P, the fake replaces the 7 with -0.5, and the
    // multiply then sees (1.25, -0.5, -3.5).
    guest_write_float(kP, 1.25f);
    guest_write_float(kP + 4, 7.0f);
    guest_write_float(kP + 8, -3.5f);
  }
  kit::Result run() {
    b_row.clear();
    return g.run("libfield.UpdateObjectMatrix", {kP, kM});
  }
  std::vector<kit::Expected> matrix_calls() const {
    // The last call's a1 is B = S + 0x60, which gives the stack base. Every other expected pointer
    // is taken relative to S.
    const u32 s = g.k.calls.back().a[1] - 0x60;  // B at S + 0x60
    return {{off(kGround), {kP}, {1.25f, -3.5f}},
            {nid(kNidMatrix), {}, {}},
            {nid(0xBA5DC138), {s + 0xA4, kMatrixAt + 0x30}, {0.3f}},
            {nid(0x13A603EB), {s + 0x20}, {}},
            {nid(0x8B0A8B96), {s + 0x20, s + 0x20}, {0.7853982f}},
            {nid(0x13A603EB), {s + 0x60}, {}},
            {nid(0xD697947E), {kM, s + 0x60, s + 0x20}, {}}};
  }
};

// Points FieldMapScene::layout at a layout and writes its 16-bit cell count at +6 and two 16-bit
// values at +8 and +10.
void set_layout(const FieldGame& g, u32 layout, u16 cells, u16 a, u16 b) {
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::layout), layout);
  guest_write16(layout + 6, cells);
  guest_write16(layout + 8, a);
  guest_write16(layout + 10, b);
}

// With no layout pointer, allocate is never called and the cache word at 0x28B0 stays 0. The
// matrix is still built with the ground-adjusted position.
TEST(FieldObjectMatrix, WithoutALayoutNothingIsAllocatedAndThePositionIsCopiedAfterTheGroundHeight) {
  MatrixGame t([](kit::Fake& f) { f.returns(0x08C50000); });
  const kit::Result r = t.run();
  EXPECT_EQ(t.g.calls_differ(t.matrix_calls()), Lines{});
  EXPECT_EQ(t.b_row, (std::vector<float>{1.25f, -0.5f, -3.5f}));
  EXPECT_EQ(r.v0, 0xD69u);
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B0)), 0u);
}

TEST(FieldObjectMatrix, TheLayoutCacheIsAllocatedOnceAcrossTwoLayouts) {
  constexpr u32 kBlock = 0x08C50000, kLayout1 = 0x08C60000, kLayout2 = 0x08C60100;
  MatrixGame t([](kit::Fake& f) { f.returns(kBlock); });
  // The pattern covers 24 bytes so the 20 cleared bytes can be told apart from byte 20, which must
  // keep its pattern.
  fill_pattern(kBlock, 24);
  fill_pattern(fx(t.g, 0x28B4), 8);  // the two kept values are stored as whole words
  set_layout(t.g, kLayout1, 5, 0x1234, 0xFFEE);
  t.run();
  // A layout of 5 cells gives a 20-byte allocation request, and that call comes before every
  // matrix call.
  std::vector<kit::Expected> want = {{off(kAllocate), {20}, {}}};
  for (const kit::Expected& e : t.matrix_calls()) want.push_back(e);
  EXPECT_EQ(t.g.calls_differ(want), Lines{});
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(guest_read8(kBlock + i), 0u) << i;
  EXPECT_NE(guest_read8(kBlock + 20), 0u);
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B0)), kBlock);
  // The 16-bit values 0x1234 and 0xFFEE are zero-extended into whole words over the pattern, so no
  // stale upper half remains.
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B4)), 0x1234u);
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B8)), 0xFFEEu);

  // A second layout with other cells and values gets no new allocation, and the first layout's
  // kept values stay in place.
  set_layout(t.g, kLayout2, 9, 1, 2);
  const kit::Result r = t.run();
  EXPECT_EQ(t.g.calls_differ(t.matrix_calls()), Lines{});
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B0)), kBlock);
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B4)), 0x1234u);
  EXPECT_EQ(r.changed, Ranges{});  // the position keeps its ground height
}

TEST(FieldObjectMatrix, AFailedAllocationWritesNothingAndIsTriedAgain) {
  constexpr u32 kBlock = 0x08C50000, kLayout = 0x08C60000;
  // The first allocation answers 0 and every later one answers kBlock.
  MatrixGame t([](kit::Fake& f) { f.then(0).returns(kBlock); });
  set_layout(t.g, kLayout, 3, 4, 5);
  const kit::Result first = t.run();
  EXPECT_EQ(t.g.k.calls.at(0).target(), off(kAllocate));
  // A failed allocation leaves 0x28B0 at 0 and writes nothing, yet the matrix is still computed.
  // The next run therefore allocates again and stores the block.
  EXPECT_TRUE(first.clean());
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B0)), 0u);
  EXPECT_EQ(first.v0, 0xD69u);
  t.run();
  EXPECT_EQ(t.g.k.calls.at(0).target(), off(kAllocate));
  EXPECT_EQ(guest_read32(fx(t.g, 0x28B0)), kBlock);
}

// --- mask and veil state ---

TEST(FieldEffects, BeginEffectMaskAndDrawEffectVeilTraces) {
  // Every call gets the handle one past the previous call's, and each function returns the handle
  // after its last call: kH + 8 after eight calls, kH + 20 after twenty.
  FieldGame g;
  chained(g, {0x42110BF9, 0xC62F9EAC, kNidOn, kNidDepth, kNidOff, 0x578BC0A3, kNidMask, 0xA36635DA, 0xF566A6A1,
              0x23E69878, 0x5CBB9E43, 0x8EA6B1E7, 0xFDD168CA});
  g.load();
  kit::Result r = g.run("libfield.BeginEffectMask", {kH});
  EXPECT_EQ(g.calls_differ({{nid(0x42110BF9), {kH}, {}},
                            {nid(0xC62F9EAC), {kH + 1, 2}, {}},
                            {nid(kNidOn), {kH + 2, 9}, {}},
                            {nid(kNidDepth), {kH + 3, 1}, {}},
                            {nid(kNidOff), {kH + 4, 3}, {}},
                            {nid(0x578BC0A3), {kH + 5, 1, 0, 255}, {}},
                            {nid(kNidOff), {kH + 6, 5}, {}},
                            {nid(kNidMask), {kH + 7, 0xFFFFFF}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kH + 8);
  r = g.run("libfield.DrawEffectVeil", {kH});
  EXPECT_EQ(g.calls_differ({{nid(kNidOff), {kH, 9}, {}},
                            {nid(0xA36635DA), {kH + 1, 1}, {}},
                            {nid(kNidDepth), {kH + 2, 0}, {}},
                            {nid(kNidOn), {kH + 3, 3}, {}},
                            {nid(0xF566A6A1), {kH + 4, 0}, {}},
                            {nid(kNidMask), {kH + 5, 0}, {}},
                            {nid(kNidOff), {kH + 6, 3}, {}},
                            {nid(kNidOn), {kH + 7, 9}, {}},
                            {nid(kNidOn), {kH + 8, 1}, {}},
                            {nid(0x578BC0A3), {kH + 9, 4, 0, 255}, {}},
                            {nid(0xF566A6A1), {kH + 10, 0}, {}},
                            {nid(0x23E69878), {kH + 11, 0x80000000}, {}},
                            {nid(0x5CBB9E43), {kH + 12, 0, 2, 3}, {}},
                            {nid(kNidOff), {kH + 13, 4}, {}},
                            {nid(0x8EA6B1E7), {kH + 14, 1, 1, 480, 272}, {}},
                            {nid(0xFDD168CA), {kH + 15, 0, 0, 0, 0, 0}, {}},
                            {nid(kNidOn), {kH + 16, 3}, {}},
                            {nid(kNidOff), {kH + 17, 9}, {}},
                            {nid(kNidOff), {kH + 18, 1}, {}},
                            {nid(0x23E69878), {kH + 19, kNeg1}, {}}}),
            Lines{});
  EXPECT_EQ(r.v0, kH + 20);
}

// --- the draw pass ---

struct Queued {
  // A non-zero masked gives the entry a mask call with size. draw and object are the function
  // called for the entry and its argument, at +0x48 and +0x4C.
  u32 masked;
  float size;
  u32 draw, object;
};

class EffectsGame {
 public:
  // pad is what the pad import returns, and 0 means a null record. on_mask runs inside the 0x18C3C
  // fake before it returns a0 + 1 as the next handle, which lets a test change the queue during
  // the mask loop.
  explicit EffectsGame(u32 pad, std::function<void(FieldGame&, CpuContext*)> on_mask = nullptr) : pad_(pad) {
    g.import(kNidCursor).returns(kH);
    g.import(kNidIdentity).returns(0xBAD);
    g.import(kNidMode).returns(0xBAD);
    g.import(kNidPad).returns(pad);
    g.import(kNidSort).returns(0xBAD);
    g.import(kNidLayerDone).returns(0xD0);
    chained(g, {0x5CBB9E43, kNidOff, 0xC8DF61CD, kNidOn, 0x09794DF0, 0x7B1755CF, 0x3E24ACE1, 0x572A577B, 0xF17C5C28,
                0xE6E4401F, 0x02C26DF1, kNidDepth, kNidMask, kNidFlush});
    for (u32 o : {0x15010u, 0x18BC0u, 0x18E78u}) g.at(o).draws(1);
    g.at(0x18A94).returns(0xBAD);
    g.at(0x18BB4).returns(0xBAD);
    g.at(0x18C3C).answers([this, on_mask](CpuContext* c) {
      if (on_mask) on_mask(g, c);
      c->gpr[R_V0] = c->gpr[R_A0] + 1;
    });
    for (u32 fn : {kDrawA, kDrawB}) g.fn(fn).draws(1);
    g.load();
    guest_write32(kObjLate + 0x8C, 7);
  }
  // Entries are written first and the count at 0x28A0 after them, so entry i sits at byte offset
  // 80 * i.
  void queue(const std::vector<Queued>& entries) {
    for (u32 i = 0; i < entries.size(); ++i) put(i, entries[i]);
    guest_write32(fx(g, 0x28A0), static_cast<u32>(entries.size()));
  }
  void put(u32 i, const Queued& q) {
    const u32 e = entry(g, i);
    guest_write32(e + 0x40, q.masked);
    guest_write_float(e + 0x44, q.size);
    guest_write32(e + 0x48, q.draw);
    guest_write32(e + 0x4C, q.object);
  }
  // The trace: the set-up, a mask call per masked entry, the sort with n,
  // then the draws of each pass (draw function, object), then the end.
  using Draws = std::vector<std::pair<u32, u32>>;
  // masked lists (entry index, size) in queue order. n is the count handed to the sort. early and
  // late are the (function, object) draws of each pass in the order they happen.
  std::vector<kit::Expected> trace(const std::vector<std::pair<u32, float>>& masked, u32 n, const Draws& early,
                                   const Draws& late) const {
    u32 h = kH;
    std::vector<kit::Expected> t = {{nid(kNidCursor), {1}, {}}, {nid(kNidIdentity), {}, {}}, {off(0x15010), {h++}, {}},
                                    {nid(0x5CBB9E43), {h++, 0, 2, 3}, {}}, {nid(kNidOff), {h++, 4}, {}},
                                    {nid(0xC8DF61CD), {h++, 6, 0, 255}, {}}, {nid(kNidOff), {h++, 0}, {}},
                                    {nid(kNidPad), {}, {}}};
    // Bit 0x200 of the pad word selects kNidOn over kNidOff for setting 9. A null pad gives
    // kNidOff.
    const bool bit = pad_ && (guest_read32(pad_) & 0x200);
    t.push_back({nid(bit ? kNidOn : kNidOff), {h++, 9}, {}});
    t.push_back({nid(0x09794DF0), {h++, 0, 1}, {}});
    t.push_back({nid(0x7B1755CF), {h++}, {0.0f, 0.0f}});
    t.push_back({nid(0x3E24ACE1), {h++}, {1.0f, 1.0f}});
    t.push_back({nid(0x572A577B), {h++, 3}, {}});
    t.push_back({nid(0xF17C5C28), {h++}, {}});
    t.push_back({nid(0xE6E4401F), {h++}, {}});
    t.push_back({nid(0x02C26DF1), {h++}, {}});
    // Call 16 is the 0x18A94 call, whose argument is S + 0x20. When fewer calls were recorded, s
    // falls back to 0 so a trace can still be built and the mismatch shows in the comparison.
    const u32 s = g.k.calls.size() > 16 ? g.k.calls[16].a[0] - 0x20 : 0;  // the 48-byte block
    t.push_back({off(0x18A94), {s + 0x20}, {}});
    t.push_back({off(0x18BB4), {100}, {}});
    t.push_back({off(0x18BC0), {h++}, {}});
    // Each masked entry gets a mask call with the address at entry + 0x30 and its size as a float.
    for (auto [i, size] : masked) t.push_back({off(0x18C3C), {h++, entry(g, i) + 0x30}, {size}});
    t.push_back({off(0x18E78), {h++}, {}});
    t.push_back({nid(kNidDepth), {h++, 1}, {}});
    // The sort gets the queue base, n entries, an 80-byte stride and the comparator at module
    // 0x19590. Because the sort fake does not reorder anything, the draws follow queue order.
    t.push_back({nid(kNidSort), {fx(g, 0), n, 80, g.base + 0x19590}, {}});
    // The early pass runs twice, first with depth on and then with depth off and mask all-ones.
    // The mask is then cleared for the single late pass.
    const auto pass = [&](const Draws& draws) {
      for (auto [fn, object] : draws) t.push_back({ptr(fn), {h++, object}, {}});
    };
    pass(early);
    t.push_back({nid(kNidDepth), {h++, 0}, {}});
    t.push_back({nid(kNidMask), {h++, kNeg1}, {}});
    pass(early);
    t.push_back({nid(kNidMask), {h++, 0}, {}});
    pass(late);
    // Modes 0, 1 and 2, each followed by a flush that takes the next handle.
    for (u32 k = 0; k < 3; ++k) {
      t.push_back({nid(kNidMode), {k}, {}});
      t.push_back({nid(kNidFlush), {h++}, {}});
    }
    // The layer-done call gets the final handle. Its 0xD0 answer is DrawEffects' return value.
    t.push_back({nid(kNidLayerDone), {h}, {}});
    return t;
  }
  FieldGame g;

 private:
  u32 pad_;
};

void expect_cleared_queue_and_kept_cache(const FieldGame& g) {
  // 10416 = 0x28B0: the 130 entries of 80 bytes (0x28A0 bytes), the count and the 12 bytes at
  // 0x28A4 must all be zero, while the three cache words after them survive.
  for (u32 i = 0; i < 10416; i += 4) ASSERT_EQ(guest_read32(fx(g, i)), 0u) << i;
  EXPECT_EQ(guest_read32(fx(g, 0x28B0)), 0x08C70000u);
  EXPECT_EQ(guest_read32(fx(g, 0x28B4)), 0x44u);
  EXPECT_EQ(guest_read32(fx(g, 0x28B8)), 0x55u);
}
void set_cache(const FieldGame& g) {
  guest_write32(fx(g, 0x28B0), 0x08C70000);
  guest_write32(fx(g, 0x28B4), 0x44);
  guest_write32(fx(g, 0x28B8), 0x55);
  fill_pattern(fx(g, 0x28A4), 12);  // cleared with the queue
}

TEST(FieldEffectsDraw, AnEmptyQueueStillSetsUpSortsAndClears) {
  // pad 0 checks the null record. kPadRecord holds the view bit.
  for (u32 pad : {0u, kPadRecord}) {
    SCOPED_TRACE(pad);
    EffectsGame t(pad);
    // The word is written even when pad is 0, so only the null pointer keeps the bit from being
    // read.
    guest_write32(kPadRecord, 0x200);
    set_cache(t.g);
    const kit::Result r = t.g.run("libfield.DrawEffects");
    EXPECT_EQ(t.g.calls_differ(t.trace({}, 0, {}, {})), Lines{});
    EXPECT_EQ(r.v0, 0xD0u);
    expect_cleared_queue_and_kept_cache(t.g);
  }
}

TEST(FieldEffectsDraw, MaskedEntriesPassesByObjectKindAndNullObjects) {
  // The mask call of entry 0 queues one more masked entry: the count is read again.
  EffectsGame t(kPadRecord, [](FieldGame& g, CpuContext* c) {
    if (c->gpr[R_A1] != entry(g, 0) + 0x30) return;
    const u32 e = entry(g, 4);
    guest_write32(e + 0x40, 1);
    guest_write_float(e + 0x44, 4.5f);
    guest_write32(e + 0x48, kDrawA);
    guest_write32(e + 0x4C, kObjLate);
    guest_write32(fx(g, 0x28A0), 5);
  });
  guest_write32(kPadRecord, 0x1FF);  // not the view bit
  // Entry 2 is masked but has a null object, so it gets a mask call and is drawn in neither pass.
  // Entries 0 and 3 are drawn early, and entries 1 and 4 late.
  t.queue({{1, 1.5f, kDrawA, kObjEarly}, {0, 0, kDrawB, kObjLate}, {1, 2.25f, kDrawA, 0}, {0, 0, kDrawB, kObjEarly}});
  set_cache(t.g);
  const kit::Result r = t.g.run("libfield.DrawEffects");
  EXPECT_EQ(t.g.calls_differ(t.trace({{0, 1.5f}, {2, 2.25f}, {4, 4.5f}}, 5, {{kDrawA, kObjEarly}, {kDrawB, kObjEarly}},
                                    {{kDrawB, kObjLate}, {kDrawA, kObjLate}})), Lines{});
  EXPECT_EQ(r.v0, 0xD0u);
  expect_cleared_queue_and_kept_cache(t.g);
}

// With the count at 131, entry 129 is the last entry handled and the sort receives 130.
TEST(FieldEffectsDraw, ACountAbove130IsTakenAs130) {
  EffectsGame t(kPadRecord);
  guest_write32(kPadRecord, 0x200);
  t.put(129, {1, 0.5f, kDrawA, kObjLate});
  guest_write32(entry(t.g, 130) + 0x40, 1);  // past the queue: never looked at
  guest_write32(fx(t.g, 0x28A0), 131);
  const kit::Result r = t.g.run("libfield.DrawEffects");
  EXPECT_EQ(t.g.calls_differ(t.trace({{129, 0.5f}}, 130, {}, {{kDrawA, kObjLate}})), Lines{});
  EXPECT_EQ(r.v0, 0xD0u);
}

}  // namespace
