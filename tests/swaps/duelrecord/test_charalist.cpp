// The character-list module with the kit: Start's pick over the three lists
// (empty lists, each list, the picture of a detail entry), who gets listed by
// class, mode and state, detail records (unknown characters skipped, picture
// counts, the three special characters' patches), simple-list words with their
// kept bits, FreeLists' refusal, and the database resources.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

#include "duelrecord_game.h"
#include "swaps/inner_call_probe.h"

namespace {

using namespace swaptest;
using duelmgr_test::args;

constexpr const char* kModule = "libcharalist_08EEB400";
// Module offsets. kCs is the state block read through cs(). kResources holds 12-byte entries (id
// at +0, handle at +4, name at +8). kTextures has 4 bytes per id, kPictureBytes 6 per id, and
// kCharacters 24-byte entries from id 2 up. kDatabase holds the database pointer and kPending the
// load-wanted byte.
constexpr u32 kCs = 0xAEA0, kResources = 0x9F48, kTextures = 0xA54C, kPictureBytes = 0xA264, kCharacters = 0xA6AC,
              kDatabase = 0xAAA0, kPending = 0xAE90;
constexpr u32 kNidRandom = 0x60054052, kNidClass = 0x9D535D04, kNidSimpleValue = 0x1EDFA6C8,
              kNidAvailable = 0xE29EEFC7, kNidState = 0x4F570B2C, kNidSwitch = 0x1F190478, kNidFlag = 0xE4D6C77A,
              kNidFill = 0x10F3BB61, kNidAlloc = 0x41AABF28, kNidFree = 0x20E340D9, kNidMessage = 0xE58C0FDC,
              kNidSeed = 0xA200D82D, kNidLoad = 0xC6C15111, kNidFileSize = 0xD2A768F4, kNidRead = 0x8288EEBC, kNidLanguage = 0x31454993;
// Returned for available characters; the constructor sets its halfword at +2 to 1.
constexpr u32 kAvailableRecord = 0x08C50000;
// Called through their module offsets: BuildLists, BuildDetailList,
// BuildSimpleList, LoadDatabase, DatabaseResource, FindCharacterEntry.
constexpr u32 kInnerFunctions[] = {0x3F68, 0x519C, 0x581C, 0x0244, 0x02F4, 0x62D8};
// Written as the handle of resource entry 2, id 0x1020, so DatabaseResource returns it without any
// load.
constexpr u32 kDetailTextures = 0x6600;  // handle of resource 0x1020, cached

// A character of the table: picture byte (bits 10-12), count (13-14), flag (15), byte +0x10.
struct Character {
  // Packed by characters() as id | picture_byte << 10 | pictures << 13 | flag << 15: {9, 2, 3,
  // true, 9} gives 0xE809, with extra 9 at +0x10.
  u32 id, picture_byte, pictures;
  bool flag;
  u8 extra;
};

// A module of 0xC000 bytes. The maps and sets below decide the import answers per id, and they are
// read at call time.
class CharaGame : public ModuleGame {
 public:
  explicit CharaGame(u32 module_base = 0x08EEB400) : ModuleGame(kModule, module_base, 0xC000) {
    import(kNidAlloc).answers([this](CpuContext* c) {
      const u32 size = c->gpr[R_A1];
      // A size in failing_sizes gets 0; a size of 0 is allocated as 1 byte.
      c->gpr[R_V0] = failing_sizes.count(size) ? 0 : k.heap(size ? size : 1);
    });
    import(kNidClass).answers([this](CpuContext* c) { c->gpr[R_V0] = classes.count(c->gpr[R_A0]) ? classes[c->gpr[R_A0]] : 0; });
    import(kNidSimpleValue).answers([this](CpuContext* c) {
      const u32 id = c->gpr[R_A0];
      // Writes through A1 only when a value is mapped, and always returns 0x8000 + id: id 30 gives
      // 0x801E, which SimpleListWordsKeepTheirHighBits reads back at +10.
      if (scratch_values.count(id)) guest_write32(c->gpr[R_A1], scratch_values[id]);
      c->gpr[R_V0] = 0x8000 + id;
    });
    import(kNidAvailable).answers([this](CpuContext* c) { c->gpr[R_V0] = unavailable.count(c->gpr[R_A0]) ? 0 : kAvailableRecord; });
    import(kNidState).answers([this](CpuContext* c) { c->gpr[R_V0] = states.count(c->gpr[R_A0]) ? states[c->gpr[R_A0]] : 0; });
    import(kNidFlag).answers([this](CpuContext* c) { c->gpr[R_V0] = flags.count(c->gpr[R_A0]) ? 1 : 0; });
    import(kNidMessage).answers([](CpuContext* c) { c->gpr[R_V0] = 0x0E000000 | c->gpr[R_A1]; });
    for (u32 n : {kNidRandom, kNidSwitch, kNidFill, kNidFree, kNidLoad, kNidFileSize, kNidRead, kNidLanguage, kNidSeed})
      import(n);
    k.import_sprintf(m);
    // This is Start's result when it gets here, as StartPicksFromEachList checks.
    // StartWithEveryListEmpty shows that empty lists never reach it.
    at(0x0BEC).returns(0x77);
    // FreeListsRefusedOrDone sets this offset's answer and counts its calls.
    at(0x0140);
    for (u32 offset : kInnerFunctions) at(offset);
    guest_write16(kAvailableRecord + 2, 1);
    // Resources: ids 0x1000 + 16i, 0x1020 cached.
    for (u32 i = 0; i < 9; ++i) {
      // Nine entries with ids 0x1000 + 16i, so 0x1030 is entry 3. Each name points at the format
      // string.
      guest_write16(mod(kResources) + 12 * i, static_cast<u16>(0x1000 + 16 * i));
      guest_write32(mod(kResources) + 12 * i + 8, mod(0x9000));
    }
    guest_write32(mod(kResources) + 12 * 2 + 4, kDetailTextures);
    // The %c comes from the string at 0x9FCC: DatabaseResources expects language 2 to give 'f',
    // its character at index 2.
    kit::put_string(mod(0x9000), "chara_%c.bin");
    kit::put_string(mod(0x9FCC), "jefgis");
  }
  // The character table: ids 2 to 42, each with one picture of byte 1 unless given.
  void characters(const std::vector<Character>& special = {}) {
    // Writes 41 entries, ids 2 to 42, 24 bytes apart; an id found in special replaces the whole
    // default entry. Words +4, +8 and +12 are 0xA0000000 + 16 * id + w. The first texture is 0x100
    // + id, and the second is 0x200 + id only for even ids. Picture byte k is the low byte of
    // 0x3300 + id + k. For id 4 the textures are 0x104 and 0x204.
    for (u32 i = 0; i < 41; ++i) {
      const u32 id = 2 + i;
      Character c{id, 1, 1, false, static_cast<u8>(id)};
      for (const Character& s : special)
        if (s.id == id) c = s;
      const u32 e = mod(kCharacters) + 24 * i;
      guest_write16(e, static_cast<u16>(id | c.picture_byte << 10 | c.pictures << 13 | (c.flag ? 0x8000 : 0)));
      for (u32 w = 0; w < 3; ++w) guest_write32(e + 4 + 4 * w, 0xA0000000u + id * 16 + w);
      guest_write8(e + 0x10, c.extra);
      guest_write16(mod(kTextures) + 4 * id, static_cast<u16>(0x100 + id));
      guest_write16(mod(kTextures) + 4 * id + 2, id % 2 ? 0 : static_cast<u16>(0x200 + id));
      for (u32 k2 = 0; k2 < 3; ++k2) guest_write16(mod(kPictureBytes) + 6 * id + 2 * k2, static_cast<u16>(0x3300 + id + k2));
    }
  }
  // Loaded, with the inner functions answered by their replacements through the hook.
  void load() {
    ModuleGame::load();
    chain_inner();
  }
  void chain_inner() { k.chain(m, std::vector<u32>(std::begin(kInnerFunctions), std::end(kInnerFunctions))); }
  // Absolute address of a field of the state block.
  u32 cs(u32 field) const { return mod(kCs + field); }
  // Writes the mode byte at +0 and Start's heap argument at +0x3C. The default heap is the same
  // value the Start tests pass.
  void set_mode(u8 byte, u32 heap = 0x4EA9) {
    guest_write8(cs(0), byte);
    guest_write32(cs(0x3C), heap);
  }
  // List l has its table word at 0x1C + 4l and its count at 0x16 + 2l. Its 16-byte entries hold
  // the id in the low 10 bits of the first halfword.
  std::vector<u32> list_ids(u32 l) const {
    std::vector<u32> out;
    const u32 at = guest_read32(cs(0x1C + 4 * l));
    for (u32 i = 0; i < guest_read16(cs(0x16 + 2 * l)); ++i) out.push_back(guest_read16(at + 16 * i) & 0x3FF);
    return out;
  }
  size_t count_of(u32 n) const {
    size_t c = 0;
    for (const kit::Call& call : k.calls) c += call.nid == n ? 1 : 0;
    return c;
  }

  std::map<u32, u32> classes, scratch_values, states;
  std::set<u32> unavailable, flags;
  std::set<u32> failing_sizes;  // allocations of these sizes fail
};

// No class, scratch value or special entry is set, so every list stays empty and Start never
// reaches 0x0BEC. Its result is whatever the last call, a free, left in v0.
TEST(Charalist, StartWithEveryListEmpty) {
  CharaGame g;
  g.import(kNidFree).returns(0xF4EE);
  g.load();
  g.characters();
  const kit::Result r = g.run("libcharalist.Start", {0x4EA9});
  EXPECT_EQ(guest_read32(g.cs(0x34)), 0u);
  EXPECT_EQ(guest_read32(g.cs(0x38)), 0u);
  EXPECT_EQ(r.v0, 0xF4EEu);  // not set: the last call's
  EXPECT_EQ(g.at(0x0BEC).calls, 0);
  // The first call gets the state block, 0 and 384.
  EXPECT_EQ(args(g.k.calls.at(0), 3), (std::vector<u32>{g.cs(0), 0, 384}));
  // Start sets the low 4 bits of the mode byte to 2 and keeps its heap argument at +0x3C.
  EXPECT_EQ(guest_read8(g.cs(0)) & 0xF, 2);
  EXPECT_EQ(guest_read32(g.cs(0x3C)), 0x4EA9u);
  EXPECT_EQ(g.count_of(kNidAlloc), 3u);  // the work lists only
  EXPECT_EQ(g.count_of(kNidFree), 3u);
}

TEST(Charalist, StartPicksFromEachList) {
  struct Case {
    const char* name;
    std::vector<u32> randoms;
    u32 chosen, picture;
  };
  // List 0: 3, 4, 5 (class 1); list 1: 8 and 9 (class 2); 9 has two pictures.
  const Case cases[] = {{"r 1: list 0", {1}, 4, 0},          {"r 7: 7 % 5 = 2", {7}, 5, 0},
                        {"r 3: list 1", {3}, 8, 0},          {"r 4, two pictures, r 5: 5 % 2", {4, 5}, 9, 1},
                        {"r 9, two pictures, r 4", {9, 4}, 9, 0}};
  // The five listed characters form one run. The first random modulo 5 indexes list 0 and then
  // list 1. A character with two pictures takes a second random modulo 2 to pick the picture.
  // Character 9 has count 3 and bit 15 under mode 2, which gives two pictures.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharaGame g;
    for (u32 id : {3u, 4u, 5u}) g.classes[id] = 1;
    for (u32 id : {8u, 9u}) g.classes[id] = 2;
    for (u32 v : c.randoms) g.import(kNidRandom).then(v);
    g.load();
    g.characters({{9, 2, 3, true, 9}});
    const kit::Result r = g.run("libcharalist.Start", {0x4EA9});
    EXPECT_EQ(g.list_ids(0), (std::vector<u32>{3, 4, 5}));
    EXPECT_EQ(g.list_ids(1), (std::vector<u32>{8, 9}));
    EXPECT_EQ(guest_read32(g.cs(0x34)), c.chosen);
    EXPECT_EQ(guest_read32(g.cs(0x38)), c.picture);
    EXPECT_EQ(r.v0, 0x77u);  // FreeLists through its module offset
  }
  // Only list 2: simple entries, picture 0.
  CharaGame g;
  // Lists 0 and 1 stay empty, so the random 1 indexes list 2 directly: {10, 11, 151} gives 11. 12
  // is left out because its value, 7, is not 1 to 6.
  g.scratch_values[10] = 3;
  g.scratch_values[11] = 6;
  g.scratch_values[12] = 7;  // not 1 to 6
  g.scratch_values[151] = 1;  // the last character asked
  g.import(kNidRandom).returns(1);
  g.load();
  g.characters();
  g.run("libcharalist.Start", {0x4EA9});
  EXPECT_EQ(g.list_ids(2), (std::vector<u32>{10, 11, 151}));
  EXPECT_EQ(guest_read32(g.cs(0x34)), 11u);
  EXPECT_EQ(guest_read32(g.cs(0x38)), 0u);
}

TEST(Charalist, WhoIsListedByClassModeAndState) {
  struct Case {
    const char* name;
    u8 mode_byte;
    u32 state;
    bool available, listed;
  };
  // Mode 3 lists by state. State 1 needs bit 0x20 of the mode byte, states 2 and 3 list even
  // unavailable characters, and state 0 lists nobody. Mode 4 lists nobody whatever the state.
  const Case cases[] = {{"mode 2, available", 0x02, 0, true, true},  {"mode 2, not available", 0x02, 3, false, false},
                        {"mode 0, available", 0x00, 0, true, true},  {"mode 3, state 1, bits 0x20", 0x23, 1, true, true},
                        {"mode 3, state 1, bits 0x10", 0x13, 1, true, false}, {"mode 3, state 2", 0x03, 2, false, true},
                        {"mode 3, state 3", 0x33, 3, false, true},   {"mode 3, state 0", 0x23, 0, true, false},
                        {"mode 4", 0x04, 3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharaGame g;
    // One character for each list: class 1, class 2, and class 5 with simple value 2.
    g.classes[20] = 1, g.classes[21] = 2, g.classes[22] = 5;
    g.scratch_values[22] = 2;
    for (u32 id : {20u, 21u, 22u}) {
      g.states[id] = c.state;
      if (!c.available) g.unavailable.insert(id);
    }
    g.load();
    g.characters();
    g.set_mode(c.mode_byte);
    g.run("libcharalist.BuildLists");
    const std::vector<u32> none, one0 = {20}, one1 = {21}, one2 = {22};
    EXPECT_EQ(g.list_ids(0), c.listed ? one0 : none);
    EXPECT_EQ(g.list_ids(1), c.listed ? one1 : none);
    EXPECT_EQ(g.list_ids(2), c.listed ? one2 : none);
    if (c.listed) {
      // Running numbers count every eligible character from 1: 20, 21, 22 are the first three.
      EXPECT_EQ(guest_read16(guest_read32(g.cs(0x20)) + 2) & 0x3FF, 2);
      // cs(0x24) is list 2's table and cs(0x20) list 1's. Character 21 has number 2, and 22 has
      // number 3 with 0x400 set on its simple entry.
      EXPECT_EQ(guest_read16(guest_read32(g.cs(0x24)) + 2), 0x400 | 3);
    }
  }
}

TEST(Charalist, DetailListsSkipUnknownCharactersAndCountPictures) {
  CharaGame g;
  g.load();
  g.characters();
  g.set_mode(2);
  const u32 src = g.k.heap(16), dest = g.k.heap(64);
  // The source holds {number, id} pairs. Id 99 lies past the last id, 42, and is skipped, so three
  // pairs yield two entries packed without a gap.
  const u16 source[] = {1, 3, 2, 99, 3, 4};
  for (u32 i = 0; i < 6; ++i) guest_write16(src + 2 * i, source[i]);
  fill_pattern(dest, 64);
  const u16 kept0 = guest_read16(dest), kept2 = guest_read16(dest + 2);
  const kit::Result r = g.run("libcharalist.BuildDetailList", {dest, src, 3});
  EXPECT_EQ(r.v0, 2u);
  // Halfword +0 keeps its top 6 bits and takes the id; +2 keeps its top 5 and takes the pair's
  // number.
  EXPECT_EQ(guest_read16(dest), (kept0 & 0xFC00) | 3);
  EXPECT_EQ(guest_read16(dest + 2), (kept2 & 0xF800) | 1);
  EXPECT_EQ(guest_read16(dest + 16) & 0x3FF, 4);
  EXPECT_EQ(guest_read16(dest + 18) & 0x7FF, 3);
  // Character 4: one picture, its words, texture ids 0x104 and (even) 0x204, byte +0x10 = 4.
  const u32 d = guest_read32(dest + 16 + 8);
  // The record halfword holds count 1 in its low bits and the character's +0x10 byte (4) from bit
  // 7.
  EXPECT_EQ(guest_read16(d), 1 | 4 << 7);
  EXPECT_EQ(guest_read32(d + 4), 0xA0000000u + 4 * 16);
  EXPECT_EQ(guest_read8(d + 0x10), 1);
  // The message import answers 0x0E000000 | A1, so texture id 0x104 comes back as 0x0E000104.
  EXPECT_EQ(guest_read32(d + 0x14), 0x0E000104u);
  EXPECT_EQ(guest_read32(d + 0x18), 0x0E000204u);
  // Every message call names kDetailTextures, the cached handle of resource 0x1020.
  for (const kit::Call& c : g.k.calls) {
    if (c.nid == kNidMessage) {
      EXPECT_EQ(c.a[0], kDetailTextures);
    }
  }

  // Character 14's record takes byte 6 for its second picture, whatever its count.
  {
    CharaGame f;
    f.load();
    f.characters();
    f.set_mode(2);
    const u32 s = f.k.heap(8), out = f.k.heap(32);
    const u16 ids[] = {1, 14, 2, 13};
    for (u32 i = 0; i < 4; ++i) guest_write16(s + 2 * i, ids[i]);
    f.run("libcharalist.BuildDetailList", {out, s, 2});
    EXPECT_EQ(guest_read8(guest_read32(out + 8) + 0x11), 6);
    EXPECT_EQ(guest_read8(guest_read32(out + 24) + 0x11), 0);
  }

  // p is the character's picture count field, count is the number of pictures the record gets, and
  // marker is bit 0x40 of the record halfword.
  struct Case {
    const char* name;
    u8 mode;
    bool flag;
    u32 p, game_switch, state;
    u32 count;
    bool marker;
  };
  // Mode 2 gives one picture without bit 15 and at most two with it (p 3 gives 2, p 1 gives 1).
  // Mode 3 gives one, while modes 0 and 1 keep p. Only mode 0 with state 3 sets the marker.
  const Case cases[] = {{"mode 2", 2, false, 3, 0, 3, 1, false},         {"mode 3", 3, true, 3, 0, 3, 1, false},
                        {"mode 2, bit 15, p 3", 2, true, 3, 0, 3, 2, false}, {"mode 2, bit 15, p 2", 2, true, 2, 0, 3, 2, false},
                        {"mode 2, bit 15, p 1", 2, true, 1, 0, 3, 1, false}, {"mode 0, p 3, state 3", 0, false, 3, 0, 3, 3, true},
                        {"mode 1, p 2, switch on", 1, false, 2, 1, 3, 2, false},
                        {"mode 0, p 0", 0, false, 0, 0, 2, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharaGame h;
    h.states[7] = c.state;
    h.import(0x1F190478).returns(c.game_switch);
    h.load();
    h.characters({{7, 5, c.p, c.flag, 0x7F}});
    h.set_mode(c.mode);
    const u32 s = h.k.heap(4), out = h.k.heap(16);
    guest_write16(s, 1), guest_write16(s + 2, 7);
    h.run("libcharalist.BuildDetailList", {out, s, 1});
    const u32 rec = guest_read32(out + 8);
    EXPECT_EQ(guest_read16(rec) & 3, c.count & 3);
    EXPECT_EQ((guest_read16(rec) & 0x40) != 0, c.marker);
    EXPECT_EQ(guest_read16(rec) >> 7 & 0xFF, 0x7F);
    for (u32 k = 0; k < 3; ++k) {
      // Each picture k below count copies word k and picture byte 5. The marker adds the low byte
      // of 0x3300 + 7 + k, which is 7 + k.
      EXPECT_EQ(guest_read32(rec + 4 + 4 * k), k < c.count ? 0xA0000000u + 7 * 16 + k : 0u) << k;
      EXPECT_EQ(guest_read8(rec + 0x10 + k), k < c.count ? 5 : 0) << k;
      EXPECT_EQ(guest_read8(rec + 0x20 + k), c.marker && k < c.count ? 7 + k : 0) << k;
    }
    EXPECT_EQ(guest_read32(rec + 0x18), c.count >= 2 ? 0x0E000000u + 0x100 + 7 : 0u);  // 7 is odd: no second texture
  }
}

TEST(Charalist, TheSpecialCharactersPatches) {
  for (bool flags_on : {false, true}) {
    SCOPED_TRACE(flags_on);
    CharaGame g;
    if (flags_on) g.flags = {4, 5, 6};
    g.load();
    g.characters({{6, 2, 3, true, 0x11}, {16, 2, 3, true, 0x22}, {24, 2, 1, false, 0x33}});
    g.set_mode(2);
    const u32 s = g.k.heap(12), out = g.k.heap(48);
    const u16 source[] = {1, 6, 2, 16, 3, 24};
    for (u32 i = 0; i < 6; ++i) guest_write16(s + 2 * i, source[i]);
    g.run("libcharalist.BuildDetailList", {out, s, 3});
    const u32 d6 = guest_read32(out + 8), d16 = guest_read32(out + 24), d24 = guest_read32(out + 40);
    std::vector<u32> asked;
    for (const kit::Call& c : g.k.calls)
      if (c.nid == kNidFlag) asked.push_back(c.a[0]);
    // Characters 6, 16 and 24 each ask for their flag, 4, 5 and 6, in that order.
    EXPECT_EQ(asked, (std::vector<u32>{4, 5, 6}));
    if (flags_on) {
      // Two pictures (bit 1 set): byte 3 for 6, 6 for 16; 24 has byte 0.
      EXPECT_EQ(guest_read8(d6 + 0x11), 3);
      EXPECT_EQ(guest_read8(d16 + 0x11), 6);
      EXPECT_EQ(guest_read8(d24 + 0x11), 0);
      EXPECT_EQ(guest_read16(d6), 2 | 0x11 << 7);
    } else {
      // 6: two pictures, byte 3, the second's texture moved first, both cleared, flags rebuilt.
      EXPECT_EQ(guest_read32(d6 + 4), 0xA0000000u + 6 * 16 + 1);  // the character's word +0x08
      EXPECT_EQ(guest_read8(d6 + 0x10), 3);
      EXPECT_EQ(guest_read32(d6 + 0x14), 0x0E000206u);
      EXPECT_EQ(guest_read32(d6 + 0x08), 0u);
      EXPECT_EQ(guest_read32(d6 + 0x18), 0u);
      const u32 before6 = 2 | 0x11 << 7;
      // before6 is 0x882. The field from bit 7 rises by one to 0x900, none of the bits 0x804C are
      // set, and 0x11 is or-ed in, giving 0x911.
      EXPECT_EQ(guest_read16(d6), (((before6 & 0xFF80) + 128) & 0x7F80) | (before6 & 0x804C) | 0x11);
      // 24: one picture (mode 2 without bit 15), byte 0 keeps +0x10.
      EXPECT_EQ(guest_read8(d24 + 0x10), 2);
      EXPECT_EQ(guest_read32(d24 + 0x14), 0x0E000218u);
      const u32 before24 = 1 | 0x33 << 7;
      // before24 is 0x1981, which becomes 0x1A11 the same way.
      EXPECT_EQ(guest_read16(d24), (((before24 & 0xFF80) + 128) & 0x7F80) | (before24 & 0x804C) | 0x11);
      // With its flag off, 16's byte 6 sits at +0x10.
      EXPECT_EQ(guest_read8(d16 + 0x10), 6);
    }
  }
}

TEST(Charalist, SimpleListWordsKeepTheirHighBits) {
  CharaGame g;
  g.scratch_values[30] = 0xFD;
  g.scratch_values[31] = 0x02;
  g.load();
  const u32 src = g.k.heap(8), dest = g.k.heap(32);
  // Source pairs of {number, id}: {0x7FF, 30} and {5, 31}.
  const u16 source[] = {0x7FF, 30, 5, 31};
  for (u32 i = 0; i < 4; ++i) guest_write16(src + 2 * i, source[i]);
  fill_pattern(dest, 32);
  std::vector<u8> before(32);
  memcpy(before.data(), guest_ptr(dest), 32);
  kit::RunSetup setup;
  setup.args = {dest, src, 2};
  const kit::Result r = g.k.check_collector(record_named("libcharalist.BuildSimpleList"), g.m, setup);
  EXPECT_EQ(r.v0, 2u);
  auto w16 = [&](u32 off) { return static_cast<u32>(before[off] | before[off + 1] << 8); };
  // Each entry keeps its high bits. +0 takes the id. +2 takes the number cut to 10 bits with 0x400
  // set: 0x7FF stays 0x7FF. Byte +8 takes the low 3 bits of the simple value, so 0xFD gives 5 and
  // 0x02 gives 2.
  EXPECT_EQ(guest_read16(dest), (w16(0) & 0xFC00) | 30);
  EXPECT_EQ(guest_read16(dest + 2), (w16(2) & 0xFC00) | 0x3FF | 0x400);
  EXPECT_EQ(guest_read8(dest + 8), (before[8] & 0xF8) | 5);
  EXPECT_EQ(guest_read16(dest + 10), 0x8000 + 30);
  EXPECT_EQ(guest_read16(dest + 18), (w16(18) & 0xFC00) | 5 | 0x400);
  EXPECT_EQ(guest_read8(dest + 24), (before[24] & 0xF8) | 2);
  // One 8-byte block of stack for the whole loop.
  for (const kit::Call& c : g.k.calls) EXPECT_EQ(c.a[1], kit::kStackTop - 0x100 - 8);
}

// A final list whose allocation fails is absent: count 0, no detail records,
// nothing written at guest address 0, one log line.
TEST(Charalist, AFailedListAllocationLeavesTheListEmpty) {
  CharaGame g;
  g.classes[3] = 1, g.classes[8] = 2;
  g.scratch_values[10] = 3;
  g.failing_sizes = {16};  // one entry per list
  g.load();
  g.characters();
  g.set_mode(2);
  const kit::Result r = g.run("libcharalist.BuildLists");
  for (u32 l = 0; l < 3; ++l) {
    EXPECT_EQ(guest_read32(g.cs(0x1C + 4 * l)), 0u) << l;
    EXPECT_EQ(guest_read16(g.cs(0x16 + 2 * l)), 0u) << l;
  }
  // 40 bytes is the detail-record allocation this looks for.
  for (const kit::Call& c : g.k.calls) EXPECT_FALSE(c.nid == kNidAlloc && c.a[1] == 40) << "a detail record";
  EXPECT_NE(std::find(r.decomp.begin(), r.decomp.end(),
                      "[decomp] libcharalist.BuildLists: sem memoria para uma lista, fica vazia"),
            r.decomp.end());
  // The builders called with no list build nothing.
  const u32 src = g.k.heap(4);
  guest_write16(src, 1), guest_write16(src + 2, 3);
  // A null list with one source pair returns 0 and makes no call.
  for (const char* name : {"libcharalist.BuildDetailList", "libcharalist.BuildSimpleList"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(g.run(name, {0, src, 1}).v0, 0u);
    EXPECT_TRUE(g.k.calls.empty());
  }
}

// A character of a special-marker mode (0 or 1, state 3, game switch off)
// gets its picture bytes; the patch of 6 and 24 without their flag moves the
// second picture's byte to the first.
TEST(Charalist, TheSpecialMarkerPathOfThePatchedCharacters) {
  CharaGame g;
  // Mode 0, state 3 and the switch off give both characters the marker.
  g.states[6] = 3, g.states[24] = 3;
  g.import(kNidSwitch).returns(0);
  g.load();
  g.characters({{6, 2, 3, false, 0x11}, {24, 2, 2, false, 0x33}});
  g.set_mode(0);
  const u32 s = g.k.heap(8), out = g.k.heap(32);
  const u16 source[] = {1, 6, 2, 24};
  for (u32 i = 0; i < 4; ++i) guest_write16(s + 2 * i, source[i]);
  g.run("libcharalist.BuildDetailList", {out, s, 2});
  // For character 6 the picture bytes at k 1 and 2 are 0x07 and 0x08. After the copy, +0x20 and
  // +0x21 both hold 0x07; character 24's hold 0x19.
  const u32 d6 = guest_read32(out + 8), d24 = guest_read32(out + 24);
  // Picture bytes 0x3300 + id + k at +0x20 + k; the patch copies +0x21 to +0x20.
  EXPECT_EQ(guest_read8(d6 + 0x20), (0x3300 + 6 + 1) & 0xFF);
  EXPECT_EQ(guest_read8(d6 + 0x21), (0x3300 + 6 + 1) & 0xFF);
  EXPECT_EQ(guest_read8(d6 + 0x22), (0x3300 + 6 + 2) & 0xFF);
  EXPECT_EQ(guest_read8(d24 + 0x20), (0x3300 + 24 + 1) & 0xFF);
  EXPECT_EQ(guest_read8(d24 + 0x21), (0x3300 + 24 + 1) & 0xFF);
  EXPECT_NE(guest_read16(d6) & 0x40, 0);
  EXPECT_NE(guest_read16(d24) & 0x40, 0);
}

TEST(Charalist, FreeListsRefusedOrDone) {
  struct Case {
    u8 mode;
    u32 can_free;
    u32 v0;
    size_t frees;
  };
  // Mode 0 asks the 0x0140 answer first. A 0 refuses, with v0 0 and no frees. Mode 2 frees without
  // asking.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 1, 1, 3}, Case{2, 0, 1, 3}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.can_free);
    CharaGame g;
    g.at(0x0140).returns(c.can_free);
    g.load();
    g.set_mode(c.mode);
    // List 0: one detail entry; list 2: one simple entry, whose word at +8 is a
    // value, never a record to free; list 1 empty.
    const u32 l0 = g.k.heap(16), l2 = g.k.heap(16);
    guest_write32(g.cs(0x1C), l0), guest_write16(g.cs(0x16), 1);
    guest_write32(l0 + 8, 0x09D00000);
    guest_write32(g.cs(0x24), l2), guest_write16(g.cs(0x1A), 1);
    guest_write16(l2 + 2, 0x400);
    guest_write32(l2 + 8, 0x1234);
    const kit::Result r = g.run("libcharalist.FreeLists");
    EXPECT_EQ(r.v0, c.v0);
    EXPECT_EQ(g.count_of(kNidFree), c.frees);
    EXPECT_EQ(g.at(0x0140).calls, c.mode == 2 ? 0 : 1);
  }
}

TEST(Charalist, DatabaseResources) {
  CharaGame g;
  g.import(kNidLanguage).returns(2);
  g.import(kNidLoad).returns(0x5151);
  g.load();
  EXPECT_EQ(g.run("libcharalist.DatabaseResource", {0x1234}).v0, 0u);  // not in the table
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(g.run("libcharalist.DatabaseResource", {0x1020}).v0, kDetailTextures);  // cached
  EXPECT_TRUE(g.k.calls.empty());
  EXPECT_EQ(g.run("libcharalist.DatabaseResource", {0x1030}).v0, 0u);  // no database, no load wanted
  EXPECT_TRUE(g.k.calls.empty());
  // With kPending set, the next 0x1030 call allocates the database, reads it once and clears
  // kPending, still returning 0. The call after that loads the resource and stores its handle in
  // entry 3.
  guest_write8(g.mod(kPending), 1);
  EXPECT_EQ(g.run("libcharalist.DatabaseResource", {0x1030}).v0, 0u);  // starts the load
  const u32 db = guest_read32(g.mod(kDatabase));
  EXPECT_NE(db, 0u);
  EXPECT_EQ(g.count_of(kNidRead), 1u);
  EXPECT_EQ(guest_read8(g.mod(kPending)), 0);
  EXPECT_EQ(g.run("libcharalist.DatabaseResource", {0x1030}).v0, 0x5151u);
  EXPECT_EQ(kit::guest_string(g.k.calls.back().a[1]), "chara_f.bin");
  EXPECT_EQ(args(g.k.calls.back(), 1), std::vector<u32>{db});
  EXPECT_EQ(g.k.calls[1].import, "sprintf");
  EXPECT_EQ(g.k.calls[1].a[2], static_cast<u32>('f'));
  // sprintf writes to a buffer 256 bytes below kStackTop - 0x100.
  EXPECT_EQ(g.k.calls[1].a[0], kit::kStackTop - 0x100 - 256);
  EXPECT_EQ(guest_read32(g.mod(kResources) + 12 * 3 + 4), 0x5151u);
  EXPECT_EQ(g.run("libcharalist.LoadDatabase").v0, db);
}

TEST(Charalist, ChoicesAndSearches) {
  CharaGame g;
  g.load();
  g.characters();
  // The chosen character and picture are state words 0x34 and 0x38. A nonzero byte at 0x30 makes
  // both answer 0xFFFFFFFF.
  guest_write32(g.cs(0x34), 17), guest_write32(g.cs(0x38), 2);
  EXPECT_EQ(g.run("libcharalist.ChosenCharacter").v0, 17u);
  EXPECT_EQ(g.run("libcharalist.ChosenPicture").v0, 2u);
  guest_write8(g.cs(0x30), 1);
  EXPECT_EQ(g.run("libcharalist.ChosenCharacter").v0, 0xFFFFFFFFu);
  EXPECT_EQ(g.run("libcharalist.ChosenPicture").v0, 0xFFFFFFFFu);
  // The entry for id n sits 24 * (n - 2) into the table.
  for (u32 id : {2u, 20u, 42u}) EXPECT_EQ(g.run("libcharalist.FindCharacterEntry", {id}).v0, g.mod(kCharacters) + 24 * (id - 2));
  // Ids outside 2 to 42 give 0. 0x10014 finds the entry of id 20, so its bit 16 is not compared.
  for (u32 id : {0u, 1u, 43u, 0x10014u}) EXPECT_EQ(g.run("libcharalist.FindCharacterEntry", {id}).v0, id == 0x10014u ? g.mod(kCharacters) + 24 * 18 : 0u);
  const kit::Result seed = g.run("libcharalist.SeedGenerator");
  EXPECT_EQ(seed.v0, 0u);
  // SeedGenerator's first call gets eight zero arguments.
  EXPECT_EQ(args(g.k.calls.at(0), 8), std::vector<u32>(8, 0));
}

// Each registered function the others call is reached through its module
// offset: a hook there sees the call, and the replacement still answers.
TEST(Charalist, InnerCallsGoThroughTheirModuleOffsets) {
  struct Case {
    const char* name;
    u32 offset;
    std::function<void(CharaGame&)> run;
  };
  auto detail_list = [](CharaGame& g) {
    const u32 s = g.k.heap(4), out = g.k.heap(16);
    guest_write16(s, 1), guest_write16(s + 2, 4);
    g.run("libcharalist.BuildDetailList", {out, s, 1});
    EXPECT_EQ(guest_read16(out) & 0x3FF, 4);
  };
  auto build_lists = [](CharaGame& g) {
    g.run("libcharalist.BuildLists");
    EXPECT_EQ(g.list_ids(0), std::vector<u32>{3});
    EXPECT_EQ(g.list_ids(2), std::vector<u32>{10});
  };
  // build_lists serves three cases, because a single BuildLists run reaches BuildDetailList,
  // BuildSimpleList and FindCharacterEntry.
  const Case cases[] = {
      {"Start builds the lists", 0x3F68, [](CharaGame& g) {
         g.run("libcharalist.Start", {0x4EA9});
         EXPECT_EQ(guest_read32(g.cs(0x34)), 3u);
       }},
      {"BuildLists builds a detail list", 0x519C, build_lists},
      {"BuildLists builds the simple list", 0x581C, build_lists},
      {"BuildLists finds a character", 0x62D8, build_lists},
      {"a detail record finds its character", 0x62D8, detail_list},
      {"a detail record asks for its textures", 0x02F4, detail_list},
      {"a resource loads the database", 0x0244, [](CharaGame& g) {
         guest_write8(g.mod(kPending), 1);
         g.run("libcharalist.DatabaseResource", {0x1030});
         EXPECT_EQ(g.count_of(kNidRead), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CharaGame g;
    g.classes[3] = 1;
    g.scratch_values[10] = 3;
    // Loading happens in two steps so the probe sits at the offset before chain_inner. Each case
    // then drives a caller that reaches that offset.
    g.ModuleGame::load();
    const InnerCallProbe probe(g.mod(c.offset));
    g.chain_inner();
    g.characters();
    g.set_mode(2);
    c.run(g);
    EXPECT_GT(probe.calls(), 0);
  }
}

}  // namespace
