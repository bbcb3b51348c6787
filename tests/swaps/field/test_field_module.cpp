// The whole field module run together: every field replacement answers its
// own offset through the hook, and stand-ins remain only for the game's
// functions that no replacement takes over. The field starts, accepts its
// arguments, loads its system sprites through the loader into
// OnSystemSprites, invokes the map HUD and a fade, and runs frames of update
// and draw; every write lands in the module's records, the test heap or
// released stack.
#include "field_game.h"
#include "swaps/registrations/field.h"

namespace {

using namespace fieldtest;

// The game's functions the field's replacements call and no replacement takes over.
const u32 kGameFunctions[] = {
    0xEEF4, 0xF3AC, 0x1103C, 0x113B8, 0x130A8, 0x131BC, 0x1320C, 0x13FE4, 0x141A4,
    0x243D4, 0x244BC, 0x273CC, 0x279F8};

// Imports by NID the run reaches; every one answers 0 unless set below.
const u32 kNids[] = {
    0x006C8EE8, 0x02C26DF1, 0x02D2A1D5, 0x04E1CB0F, 0x06380DFA, 0x0939B6BE, 0x09794DF0, 0x0D961646, 0x13A603EB,
    0x14BFFB01, 0x1856E536, 0x1B00FB95, 0x1C2A8EDD, 0x1CC5878C, 0x1D98951B, 0x1EC5342B, 0x1F190478, 0x1FE543F1,
    0x20560342, 0x20E340D9, 0x23E69878, 0x291D6262, 0x295BF133, 0x29D1B9D5, 0x2AE3C0AD, 0x2FD4863E, 0x30FECAEF,
    0x31454993, 0x33ED567B, 0x348F1A33, 0x3765ED01, 0x399AC68A, 0x3E24ACE1, 0x4175E3DB, 0x41AABF28, 0x42110BF9,
    0x42C464D5, 0x459B889D, 0x4AA58320, 0x4B0DABFA, 0x4F22C9AA, 0x50B8DF28, 0x53636C1D, 0x572A577B, 0x578BC0A3,
    0x5998BFD7, 0x5B05F797, 0x5C1AEE8E, 0x5CBB9E43, 0x60B55A50, 0x66F8E113, 0x6B9DF7E8, 0x73918516, 0x758DE09D,
    0x7790CFC1, 0x7B1755CF, 0x8288EEBC, 0x878EE1D3, 0x89EE81BB, 0x8A309EAF, 0x8B0A8B96, 0x8D0CE141, 0x8EA5CCE1,
    0x8EA6B1E7, 0x917CC4D5, 0x942B03D0, 0x942E589C, 0x94982653, 0x97DD82F2, 0x9EA6989A, 0x9EFDC9B9, 0xA36635DA,
    0xAB962AE7, 0xB00C5619, 0xB56890DA, 0xBA5DC138, 0xBF62545B, 0xC0AB60EF, 0xC62F9EAC, 0xC6C15111, 0xC792FA38,
    0xC8DF61CD, 0xC9D9E989, 0xCABEA834, 0xD1C6F209, 0xD2A768F4, 0xD3890ECB, 0xD470D0B2, 0xD697947E, 0xD6E0AA6A,
    0xD71FA940, 0xDCFC7586, 0xDFCA450B, 0xE2A5CE8D, 0xE58C0FDC, 0xE6E4401F, 0xEBD1986B, 0xEF9B5D06, 0xF16047DB,
    0xF17C5C28, 0xF2BD0694, 0xF462EE6E, 0xF566A6A1, 0xF5E3080C, 0xF6213DFA, 0xF8CDBCAB, 0xFDD168CA};

constexpr u32 kNidCreateHeap = 0x1856E536, kNidAllocate = 0x41AABF28, kNidFileSize = 0xD2A768F4;
constexpr u32 kNidReadFile = 0x8288EEBC, kNidFadeStep = 0x878EE1D3;
constexpr u32 kHudHandler = 5, kFadeHandler = 6;

bool inside(const kit::Range& r, u32 from, u32 size) { return r.addr >= from && r.addr + r.len <= from + size; }

// Ranges outside the module's records, the test heap and the guest stack.
Ranges stray(const FieldGame& g, const Ranges& changed) {
  Ranges out;
  for (const kit::Range& r : changed) {
    bool ok = inside(r, kit::kHeapStart, kit::kHeapEnd - kit::kHeapStart);
    for (const FieldSpan& s : kFieldRecords) ok = ok || inside(r, g.base + s.offset, s.size);
    if (!ok) out.push_back(r);
  }
  return out;
}

TEST(FieldModule, EveryReplacementAnswersAndTheFieldRuns) {
  FieldGame g;
  for (const RegistrationRow& row : kFieldRegistrations) {
    g.at(row.offset);
    for (u32 o : kGameFunctions) EXPECT_NE(o, row.offset) << row.name << " is replaced";
  }
  for (u32 o : kGameFunctions) g.at(o);
  for (u32 n : kNids) g.import(n);
  g.k.import_sprintf(g.m);
  g.k.import_strlen(g.m);
  g.import(0xDFCA450B).answers([](CpuContext* c) { c->gpr[R_V0] = 0x08B00000 + (c->gpr[R_A0] << 16); });
  g.import(kNidCreateHeap).returns(0x4EA9);
  g.import(0x291D6262).returns(0x9001);
  g.import(kNidAllocate).answers([&](CpuContext* c) { c->gpr[R_V0] = g.k.heap(c->gpr[R_A1]); });
  g.import(kNidFileSize).returns(64);
  bool reading = false;
  g.import(kNidReadFile).answers([&](CpuContext*) { reading = true; });
  g.import(kNidFadeStep).then(0).returns(1);  // the fade ends on its second frame
  // The pad record, the frame counter's word and display-list memory are never null.
  const u32 pad = g.k.heap(64), frame_word = g.k.heap(4);
  g.import(0xF5E3080C).returns(pad);
  g.import(0xB2B9FEFA).returns(frame_word);
  g.import(0xDCFC7586).answers([&](CpuContext* c) { c->gpr[R_V0] = g.k.heap(c->gpr[R_A1]); });
  g.load();
  EXPECT_EQ(g.k.chain(g.m).back(), "[decomp] 201 swap(s) active");

  // The handler table's entries for the map HUD and the fade, as the module image holds them.
  const u32 table = g.rec<FieldHandlerTable>();
  guest_write32(table + 12 * kHudHandler, g.base + 0xC178);
  guest_write32(table + 12 * kFadeHandler, g.base + 0xC334);

  std::vector<kit::Result> runs;
  runs.push_back(g.run("libfield.Start"));
  // The arguments: pointers to the calendar's values; the screen opens later.
  const u32 values = g.k.heap(64), args = g.k.heap(64);
  for (u32 i = 0; i < 9; ++i) {
    guest_write32(values + 4 * i, 3 + i);
    guest_write32(args + 4 * i, values + 4 * i);
  }
  guest_write32(args + 0x24, 0);
  runs.push_back(g.run("libfield.AcceptArguments", {args}));
  const u32 hud = g.k.heap(8), fade = g.k.heap(12);
  guest_write32(hud, 1);
  guest_write32(hud + 4, 3);
  guest_write32(fade, 1);
  guest_write16(fade + 4, 20);
  runs.push_back(g.run("libfield.Invoke", {kHudHandler, hud}));
  EXPECT_EQ(runs.back().v0, 1u);
  runs.push_back(g.run("libfield.Invoke", {kFadeHandler, fade}));
  EXPECT_EQ(runs.back().v0, 1u);
  // Overlays with something to show.
  guest_write32(g.rec<FieldBanner>(0x00), 1);
  guest_write32(g.rec<FieldBanner>(0x94), 2);
  guest_write32(g.rec<FieldScreenFade>(0x04), 1);
  guest_write32(g.rec<FieldDialog>(0x08), 1);
  guest_write32(g.rec<FieldMapScene>(FieldMapScene::map_id), 29);
  bool sprites_loaded = false;
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    runs.push_back(g.run("libfield.FrameUpdate"));
    runs.push_back(g.run("libfield.FrameDraw"));
    if (reading) {  // the system answers the file read
      runs.push_back(g.run("libfield.OnFileRead", {0, 64}));
      reading = false;
    }
    sprites_loaded = sprites_loaded || guest_read32(g.rec<FieldFlow>(0x44)) != 0;
  }
  for (const kit::Result& r : runs) {
    EXPECT_TRUE(r.clean());
    EXPECT_EQ(stray(g, r.changed), Ranges{});
  }
  // The loader handed the system sprites to OnSystemSprites; the frames ran.
  EXPECT_TRUE(sprites_loaded);
  EXPECT_EQ(guest_read32(g.rec<FieldResources>(FieldResources::data)),
            guest_read32(g.rec<FieldResources>(FieldResources::buffer)));
  EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::frame_count)), 4u);
  EXPECT_EQ(guest_read32(g.rec<FieldState>(FieldState::sound_ready)), 1u);
  EXPECT_EQ(guest_read32(g.rec<FieldLoop>(FieldLoop::fade_active)), 0u);
  EXPECT_EQ(guest_read32(g.rec<FieldBanner>(0x10)), 4u);
  EXPECT_EQ(guest_read32(g.rec<FieldScreenFade>(0x0C)), 4u);
}

}  // namespace
