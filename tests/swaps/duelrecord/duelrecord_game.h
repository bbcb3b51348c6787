// A fake game for the duel-record screen: the module at a chosen base with its
// texture slots (sorted ids 4098, 4099, 4128, loaded), tab tables and state,
// a save record, and stand-ins for the game functions it calls.
#pragma once

#include "swaps/duel_mgr/duel_mgr_game.h"

namespace duelrecord_test {

using namespace swaptest;
using duelmgr_test::args;

constexpr const char* kModule = "libduelrecord_08EEB400";
// Module offsets, added to the base by mod(). The slot table holds 12-byte entries: an id halfword
// at +0 and a handle word at +4. The two strings hold "%" and ":", as the constructor writes them.
constexpr u32 kState = 0x6800, kSlots = 0x65BC, kLetters = 0x65F8, kPercentUnit = 0x6600, kSeparator = 0x6604;
constexpr u32 kTabTables[3] = {0x6608, 0x6658, 0x6700};
// These are absolute guest addresses, not module offsets: the save, pad and system imports return
// them, and the message answers count up from kMessages.
constexpr u32 kSave = 0x08C12000, kSystem = 0x08C14000, kPadRecord = 0x08C13000, kMessages = 0x08C20000;
constexpr u32 kNidFont = 0x942B03D0, kNidLineHeight = 0x2FD4863E, kNidWrapHeight = 0x63E8C033, kNidMessage = 0xE58C0FDC,
              kNidAlloc = 0x41AABF28, kNidSave = 0xA64E402F, kNidFlag = 0xE4D6C77A, kNidCharacterState = 0x4F570B2C,
              kNidDuelists = 0x61AE6357, kNidPad = 0xF5E3080C, kNidSound = 0x2AE3C0AD, kNidFadeOut = 0x5998BFD7,
              kNidFadeIn = 0xD470D0B2, kNidFadeDone = 0x450CD6C5, kNidSystem = 0xB2B9FEFA, kNidText = 0xB89D38DC,
              kNidTextOpen = 0xB8AD96EA, kNidTextClose = 0xA4AFF8E6, kNidTextColour = 0x60B55A50, kNidSheet = 0x9EA6989A,
              kNidColour = 0xCABEA834, kNidSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidFree = 0x20E340D9,
              kNidFileSize = 0xD2A768F4, kNidRead = 0x8288EEBC, kNidRegister = 0x4B0DABFA, kNidLoadResource = 0xC6C15111,
              kNidLanguage = 0x31454993, kNidSortSlots = 0x1B00FB95, kNidCreateHeap = 0x1856E536;
// Three distinct values, so a call's argument shows which slot's handle it received.
constexpr u32 kTexTabs = 0x7100, kTexSheet = 0x7101, kTexMessages = 0x7102;  // the slots' loaded handles

// Module offset of a state field; st() turns it into an absolute address.
constexpr u32 state(u32 field) { return kState + field; }
// The registered functions the others call through their module offsets.
constexpr u32 kUnloadAt = 0x204, kLoadStepAt = 0x2F0, kBuildRowsAt = 0x20B0, kHandleInputAt = 0x26BC;
// Each offset gets an at() answer in the constructor and is chained by load() or chain_inner(), so
// a call through any of these module offsets reaches its replacement.
constexpr u32 kInnerFunctions[] = {kUnloadAt, kLoadStepAt, kBuildRowsAt, kHandleInputAt,
                                   0x9DC,     0xA20,       0xD00,        0x11E8,         // FillBackground to DrawRow
                                   0x1770,    0x1880,      0x1DE0,                       // DrawNumber, DrawValue, DrawScrollBar
                                   0x28C,     0x398,       0x3D8,        // InitTextureSlots, FreeDatabase, StartDatabaseLoad
                                   0x28E0,    0x299C};                   // LabelIndex, MaxScrollPosition

class DuelRecordGame : public ModuleGame {
 public:
  // Registers each import with its answer, then seeds the slot table, the two strings and the
  // system record. Among the answers, 0xDFCA450B gives 0x40000 + 0x1000 * A0, so A0 2 gives
  // 0x42000. A message is one word per A1, so A1 3 gives kMessages + 12. An allocation of size 0
  // is made as 1 byte. line_height and fade_done are read at call time, so a test may change them
  // after construction.
  explicit DuelRecordGame(u32 module_base = 0x08EEB400) : ModuleGame(kModule, module_base, 0x8000) {
    for (u32 n : {kNidSheet, kNidColour, kNidSize, kNidSprite, 0x20560342u, 0x4175E3DBu, 0xF462EE6Eu, 0x09794DF0u,
                  0xE6E4401Fu, 0x5CBB9E43u, 0x1D98951Bu, 0x42110BF9u, 0x399AC68Au, 0xC62F9EACu})
      import(n).draws(1);
    import(kNidTextOpen).answers([this](CpuContext* c) { text_list = c->gpr[R_A0]; });
    import(kNidTextClose).answers([this](CpuContext* c) { c->gpr[R_V0] = text_list + 1; });
    import(0xDFCA450B).answers([](CpuContext* c) { c->gpr[R_V0] = 0x40000 + c->gpr[R_A0] * 0x1000; });
    import(kNidMessage).answers([](CpuContext* c) { c->gpr[R_V0] = kMessages + 4 * c->gpr[R_A1]; });
    import(kNidAlloc).answers([this](CpuContext* c) { c->gpr[R_V0] = k.heap(c->gpr[R_A1] ? c->gpr[R_A1] : 1); });
    import(kNidLineHeight).answers([this](CpuContext* c) { c->gpr[R_V0] = static_cast<u32>(line_height); });
    import(kNidFadeDone).answers([this](CpuContext* c) { c->gpr[R_V0] = fade_done; });
    import(kNidSave).returns(kSave);
    import(kNidPad).returns(kPadRecord);
    import(kNidSystem).returns(kSystem);
    import(kNidWrapHeight).returns(20 * 64);
    import(kNidFileSize).returns(0x2000);
    import(kNidTextWidth).returns(30 * 64);
    // Imported with no answer of their own.
    for (u32 n : {kNidFont, kNidTextColour, kNidSound, kNidFadeOut, kNidFadeIn, kNidFree, kNidRead, kNidRegister,
                  kNidLoadResource, kNidLanguage, kNidSortSlots, kNidFlag, kNidCharacterState, kNidDuelists, 0x13A4081Au,
                  0xAB962AE7u, 0x3BB2BAC6u, 0x1EC5342Bu, 0x878EE1D3u, 0xC9D9E989u, 0x4AA58320u, 0x33ED567Bu, 0xD853F15Cu})
      import(n);
    import(kNidText).answers([this](CpuContext* c) { texts.push_back({kit::guest_string(c->gpr[R_A3]), c->gpr[R_A0] >> 6}); });
    k.import_sprintf(m);
    // Registers an answer at each inner offset, which load() then chains.
    for (u32 offset : kInnerFunctions) at(offset);
    const char* kernel[] = {"sceKernelCreateFpl", "sceKernelAllocateFpl", "sceKernelChangeCurrentThreadAttr",
                            "sceKernelFreeFpl", "sceKernelDeleteFpl"};
    // The five names get made-up ids 0x11110001 to 0x11110005 in list order. kernel_calls keeps
    // each fake so a test can read its calls.
    for (u32 i = 0; i < 5; ++i) kernel_calls[i] = &k.import(m, 0x11110001 + i, kernel[i]);
    // Slot i sits 12 * i into the table, and the ids ascend.
    const u32 ids[] = {4098, 4099, 4128}, handles[] = {kTexTabs, kTexSheet, kTexMessages};
    for (u32 i = 0; i < 3; ++i) {
      guest_write16(mod(kSlots) + 12 * i, static_cast<u16>(ids[i]));
      guest_write32(mod(kSlots) + 12 * i + 4, handles[i]);
    }
    kit::put_string(mod(kPercentUnit), "%");
    kit::put_string(mod(kSeparator), ":");
    guest_write32(kSystem, 0x10);
    guest_write32(kSystem + 4, 16);
  }
  // Declared after the constructor yet usable in it, because member function bodies see every
  // member of the class. Like the wrap height, it is given in 64ths, the unit that texts undoes
  // with A0 >> 6: 30 and 20 whole units.
  static constexpr u32 kNidTextWidth = 0x66F8E113;

  u32 st(u32 field) const { return mod(state(field)); }
  // Loaded, with the inner functions answered by their replacements through the hook.
  void load() {
    // Chaining follows ModuleGame::load, once the module is in place.
    ModuleGame::load();
    k.chain(m, std::vector<u32>(std::begin(kInnerFunctions), std::end(kInnerFunctions)));
  }
  // The second half of load, for a test that hooks an inner function in between.
  void chain_inner() { k.chain(m, std::vector<u32>(std::begin(kInnerFunctions), std::end(kInnerFunctions))); }
  // Rows of a tab: {entry, position, flags, value, height}.
  struct Row {
    // Each row takes 16 bytes: entry at +0, position at +2, flags at +4, value at +8 and height at
    // +12.
    u16 entry, position;
    u8 flags;
    s32 value;
    u8 height;
    bool operator==(const Row&) const = default;
  };
  // Allocates room for one row beyond the list, writes the rows, then points the tab's state
  // fields at them. The table word goes at 20 + 4 * tab, the count at 12 + 2 * tab and the first
  // row at 6 + 2 * tab, so tab 1 uses 24, 14 and 8.
  void set_rows(u32 tab, const std::vector<Row>& rows, u16 first = 0) {
    const u32 at = k.heap(16 * static_cast<u32>(rows.size() + 1));
    for (size_t i = 0; i < rows.size(); ++i) {
      const u32 r = at + 16 * static_cast<u32>(i);
      guest_write16(r, rows[i].entry);
      guest_write16(r + 2, rows[i].position);
      guest_write8(r + 4, rows[i].flags);
      guest_write32(r + 8, static_cast<u32>(rows[i].value));
      guest_write8(r + 12, rows[i].height);
    }
    guest_write32(st(20 + 4 * tab), at);
    guest_write16(st(12 + 2 * tab), static_cast<u16>(rows.size()));
    guest_write16(st(6 + 2 * tab), first);
  }
  // Reads back by the stored count, so it also shows rows the module built itself. value comes
  // back signed.
  std::vector<Row> rows(u32 tab) const {
    std::vector<Row> out;
    const u32 at = guest_read32(st(20 + 4 * tab));
    for (u32 i = 0; i < guest_read16(st(12 + 2 * tab)); ++i) {
      const u32 r = at + 16 * i;
      out.push_back({guest_read16(r), guest_read16(r + 2), guest_read8(r + 4), guest_read_s32(r + 8), guest_read8(r + 12)});
    }
    return out;
  }
  // Keeps the calls in recorded order.
  std::vector<kit::Call> calls_of(u32 n) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == n) out.push_back(c);
    return out;
  }
  // The first argument of each sound call, in order.
  std::vector<u32> sounds() const {
    std::vector<u32> out;
    for (const kit::Call& c : calls_of(kNidSound)) out.push_back(c.a[0]);
    return out;
  }

  // Text open records its A0 and text close returns that plus one: open with 0x500, close returns
  // 0x501. fade_done starts at 1, so fades report done unless a test sets it to 0.
  u32 text_list = 0, fade_done = 1;
  // The x is A0 in 64ths: A0 0x280 records x 10.
  std::vector<std::pair<std::string, u32>> texts;  // each text drawn and its x
  kit::Fake* kernel_calls[5] = {};                 // create, allocate, thread attribute, free, delete
  // Returned as u32, so a negative height reaches the module as its two's complement. 448 is 7
  // whole units of 64.
  s32 line_height = 448;
};

// flags and height go through int so they print as numbers, not characters.
inline std::ostream& operator<<(std::ostream& os, const DuelRecordGame::Row& r) {
  return os << "{" << r.entry << ", " << r.position << ", " << int(r.flags) << ", " << r.value << ", " << int(r.height) << "}";
}

}  // namespace duelrecord_test
