// A fake game for the duel manager's result screen: a libduel_mgr module at a
// chosen base with its tables, the game's records (duel statistics, duel mode,
// save, pad and system records) in guest memory, and stand-ins for every game
// function the screen calls: drawing calls advance the list by one, resources
// load by their table ids, animations report scripted frames.
#pragma once

#include <iterator>
#include <map>
#include <set>

#include "swaps/module_game.h"

namespace duelmgr_test {

using namespace swaptest;

constexpr const char* kModule = "libduel_mgr";
constexpr u32 kLoadAddress = 0x08EFCA00;
constexpr u32 kWorkWord = 0x09A151A4;

// NIDs as the screen's vocabulary lists them.
constexpr u32 kNidLoadResource = 0xC6C15111, kNidSheet = 0x9EA6989A, kNidBlend = 0xE6E4401F, kNidColour = 0xCABEA834,
              kNidSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidTextOpen = 0xB8AD96EA, kNidTextClose = 0xA4AFF8E6,
              kNidFont = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidText = 0xB89D38DC, kNidTextWrapped = 0x3BB2BAC6,
              kNidMessage = 0xE58C0FDC, kNidTextWidth = 0x66F8E113, kNidFitFont = 0x5F00A362,
              kNidWrapHeight = 0x63E8C033, kNidLineSpacing = 0xAB962AE7, kNidLineHeight = 0x2FD4863E,
              kNidAnimPlay = 0x831C5769, kNidAnimRange = 0xB8770B92, kNidAnimFrame = 0x558B2DCB, kNidSound = 0x2AE3C0AD,
              kNidQuestionOpen = 0x2012884C, kNidQuestionPoll = 0x39ADDA9F, kNidQuestionClose = 0xE1139F1A,
              kNidWireless = 0x1460C6FD, kNidSend = 0x0EBC2488, kNidPartnerStep = 0x6919FD3F, kNidFadeDone = 0x450CD6C5,
              kNidFadeIn = 0xD470D0B2, kNidFadeOut = 0x5998BFD7, kNidLeaving = 0x6367AE39, kNidHeap = 0x6D200A3F,
              kNidAlloc = 0x41AABF28, kNidFree = 0x20E340D9, kNidFileSize = 0xD2A768F4, kNidRead = 0x8288EEBC,
              kNidRegister = 0x4B0DABFA, kNidStatistics = 0x885E0882, kNidMode = 0x88B6C7F0, kNidPad = 0xF5E3080C,
              kNidSystem = 0xB2B9FEFA, kNidSave = 0xA64E402F, kNidLanguage = 0x31454993, kNidConfirm = 0x8171F765;
// Called once in fixed sequences.
constexpr u32 kNidSessionStep = 0xF59F3BD3, kNidSessionMode = 0x71B237CA, kNidPartnerReady = 0x3F68D487,
              kNidScreenReady = 0x13A4081A, kNidTextStyle = 0xC9D9E989, kNidTextLayout = 0x4AA58320,
              kNidJapanese = 0x33ED567B, kNidWestern = 0xD853F15C, kNidLayer = 0xDFCA450B, kNidLayerDone = 0x1EC5342B,
              kNidClear = 0x1D98951B, kNidStateA = 0x42110BF9, kNidStateB = 0x399AC68A, kNidStateC = 0xC62F9EAC,
              kNidDrawWindow = 0xEF9B5D06, kNidOverlays = 0x878EE1D3, kNidImageBegin = 0x85F89FE8,
              kNidImage = 0x7187E0F0, kNidImageEnd = 0x89812D8A, kNidDepth = 0xF462EE6E, kNidAlphaTest = 0x09794DF0,
              kNidBlendFunc = 0x5CBB9E43, kNidSwapSides = 0x906A916B, kNidFinishA = 0x245526EE,
              kNidFinishB = 0x34213DF0, kNidSessionEnd = 0xA94DF30B, kNidFinishC = 0xD7F13632,
              kNidFinishD = 0x2E783F70;

// Module functions.
constexpr u32 kParticipants = 0x13374, kAward = 0x13244, kFinishResult = 0x13204, kFinishStep = 0x13D24,
              kDrawNumber = 0x10DF4;
// Registered functions the others call through their module offsets: the
// screen's steps (Free to LoadArchive) and the drawers (DrawBackground on).
constexpr u32 kInnerFunctions[] = {0xC9EC, 0xCAAC, 0xCB5C, 0xCBCC,  0xCD10,  0xCD9C,  0xCF38,  0xD348,  0xD3DC,
                                   0xD5B4, 0xD85C, 0xD8BC, 0xDA98,  0xDB1C,  0xDD14,  0xDDE8,  0xE274,  0xEBF8,
                                   0xF090, 0xF520, 0xFB0C, 0xFD64, 0x10840, 0x111C4, 0x1149C, 0x11554, 0x1170C};
// Module tables.
constexpr u32 kHighScoreEntries = 0x17B5C, kBonusEntries = 0x17BAC, kChallengeEntries = 0x17C54, kResourceIds = 0x17DA0,
              kDpUnit = 0x17DC0, kDivisors = 0x17DC8, kLetters = 0x17DD0, kArchiveFormat = 0x17DD8,
              kPageDrawers = 0x17DF4, kPageNames = 0x17E04, kFooterOffsets = 0x17E0C, kCategoryNames = 0x17E14,
              kSeparator = 0x17E1C, kPageTitles = 0x17E20, kHintOffsets = 0x17E28, kGlyphTemplate = 0x17E30;

// Guest records of the game.
constexpr u32 kStats = 0x08C10000, kCounters = kStats + 60, kMode = 0x08C11000, kSave = 0x08C12000,
              kPadRecord = 0x08C13000, kSystem = 0x08C14000, kMessages = 0x08C20000;
constexpr u32 kHeapHandle = 0x4EA9, kArchiveBuffer = 0x08C30000;
constexpr u32 kPageDrawer[4] = {0x08C40000, 0x08C40100, 0x08C40200, 0x08C40300};
// A resource index's handle (resource ids 100 + index).
constexpr u32 handle_of(u32 index) { return 0x77000000u + 100 + index; }

// Record fields.
constexpr u32 kState = 0, kSub = 2, kPage = 4, kCategory = 8, kTitleBar = 24, kBanner = 26, kSlide = 28,
              kSlideStep = 30, kStatsField = 80, kHeapField = 84, kQuestion = 88, kQuestionKind = 376,
              kExpected = 378, kSession = 380, kArchive = 384, kResources = 388;
constexpr u32 page_rec(u32 page) { return 32 + 12 * page; }

class DuelMgrGame : public ModuleGame {
 public:
  explicit DuelMgrGame(u32 module_base = kit::kOtherBase) : ModuleGame(kModule, module_base, 0x20000) { stand_ins(); }

  // Loaded, with the inner functions answered by their replacements through the hook.
  void load() {
    ModuleGame::load();
    chain_inner();
  }
  void chain_inner() { k.chain(m, std::vector<u32>(std::begin(kInnerFunctions), std::end(kInnerFunctions))); }

  // The record as the screen leaves it after Start, on the kit heap: page
  // buffers, statistics, heap, archive loaded, every resource loadable.
  u32 make_work() {
    work = k.heap(420);
    guest_write32(kWorkWord, work);
    guest_write32(work + kStatsField, kCounters);
    guest_write32(work + kHeapField, kHeapHandle);
    guest_write32(work + kArchive, kArchiveBuffer);
    guest_write16(work + kBanner, 0xFFFF);
    const u32 sizes[] = {0, 166, 80, 236};
    for (u32 p = 1; p <= 3; ++p) {
      guest_write32(work + page_rec(p) + 4, k.heap(sizes[p]));
      guest_write32(work + page_rec(p) + 8, k.heap(sizes[p]));
    }
    return work;
  }
  // Entries of a page with their heights in rows.
  void set_page(u32 page, std::vector<std::pair<u16, u16>> entries, u16 first = 0) {
    const u32 rec = work + page_rec(page);
    guest_write16(rec, first);
    guest_write16(rec + 2, static_cast<u16>(entries.size()));
    for (size_t j = 0; j < entries.size(); ++j) {
      guest_write16(guest_read32(rec + 4) + 2 * static_cast<u32>(j), entries[j].first);
      guest_write16(guest_read32(rec + 8) + 2 * static_cast<u32>(j), entries[j].second);
    }
  }
  void set_categories(s32 a, s32 b, s32 c, s32 d) {
    const s32 v[] = {a, b, c, d};
    for (u32 i = 0; i < 4; ++i) guest_write32(work + kCategory + 4 * i, static_cast<u32>(v[i]));
  }
  u32 state() const { return guest_read16(work + kState); }
  u32 sub() const { return guest_read16(work + kSub); }
  void set_state(u32 state, u32 sub = 0) {
    guest_write16(work + kState, static_cast<u16>(state));
    guest_write16(work + kSub, static_cast<u16>(sub));
  }

  // The targets of the calls made, in order, without the ones named.
  std::vector<std::string> targets(const std::set<u32>& skip_nids = {}) const {
    std::vector<std::string> out;
    for (const kit::Call& c : k.calls)
      if (!skip_nids.count(c.nid)) out.push_back(c.target());
    return out;
  }
  std::vector<kit::Call> calls_of(u32 nid_wanted) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (c.nid == nid_wanted) out.push_back(c);
    return out;
  }
  std::vector<kit::Call> calls_at(u32 offset) const {
    std::vector<kit::Call> out;
    for (const kit::Call& c : k.calls)
      if (!c.module.empty() && c.offset == offset) out.push_back(c);
    return out;
  }

  // Scripted answers.
  std::map<u32, s32> anim_end, anim_frame;  // by handle
  std::set<u32> missing;                    // resource ids that do not load
  u32 text_list = 0;                        // the list the open text batch was begun on
  u32 fade_done = 1, wireless = 0, partner_step = 0, participants = 0;
  s32 line_height = 16;

  u32 work = 0;

 private:
  void stand_ins() {
    for (u32 n : {kNidSheet, kNidBlend, kNidColour, kNidSize, kNidSprite, kNidClear, kNidStateA, kNidStateB, kNidStateC,
                  kNidImageBegin, kNidImage, kNidImageEnd, kNidDepth, kNidAlphaTest, kNidBlendFunc})
      import(n).draws(1);
    import(kNidTextOpen).answers([this](CpuContext* c) { text_list = c->gpr[R_A0]; });
    import(kNidTextClose).answers([this](CpuContext* c) { c->gpr[R_V0] = text_list + 1; });
    import(kNidLayer).answers([](CpuContext* c) { c->gpr[R_V0] = 0x40000 + c->gpr[R_A0] * 0x1000; });
    import(kNidMessage).answers([](CpuContext* c) { c->gpr[R_V0] = kMessages + 4 * c->gpr[R_A1]; });
    import(kNidLoadResource).answers([this](CpuContext* c) {
      const u32 id = c->gpr[R_A1];
      c->gpr[R_V0] = missing.count(id) ? 0 : 0x77000000u + id;
    });
    import(kNidAnimRange).answers([this](CpuContext* c) {
      guest_write32(c->gpr[R_A1], 0);
      guest_write32(c->gpr[R_A2], static_cast<u32>(anim_end[c->gpr[R_A0]]));
    });
    import(kNidAnimFrame).answers([this](CpuContext* c) { c->gpr[R_V0] = static_cast<u32>(anim_frame[c->gpr[R_A0]]); });
    import(kNidFadeDone).answers([this](CpuContext* c) { c->gpr[R_V0] = fade_done; });
    import(kNidWireless).answers([this](CpuContext* c) { c->gpr[R_V0] = wireless; });
    import(kNidPartnerStep).answers([this](CpuContext* c) { c->gpr[R_V0] = partner_step; });
    import(kNidLineHeight).answers([this](CpuContext* c) { c->gpr[R_V0] = static_cast<u32>(line_height); });
    import(kNidAlloc).answers([this](CpuContext* c) { c->gpr[R_V0] = k.heap(c->gpr[R_A1] ? c->gpr[R_A1] : 1); });
    import(kNidStatistics).returns(kStats);
    import(kNidMode).returns(kMode);
    import(kNidSave).returns(kSave);
    import(kNidPad).returns(kPadRecord);
    import(kNidSystem).returns(kSystem);
    import(kNidHeap).returns(kHeapHandle);
    import(kNidConfirm).returns(0x4000);
    import(kNidQuestionPoll).returns(0xFFFFFFFFu);
    import(kNidTextWidth).returns(40 * 64);
    import(kNidFitFont).returns(11);
    import(kNidWrapHeight).returns(20 * 64);
    import(kNidFileSize).returns(0x1800);
    import(kNidSessionStep).returns(7);
    for (u32 n : {kNidFont, kNidTextColour, kNidText, kNidTextWrapped, kNidLineSpacing, kNidAnimPlay, kNidSound,
                  kNidQuestionOpen, kNidQuestionClose, kNidSend, kNidFadeIn, kNidFadeOut, kNidLeaving, kNidFree, kNidRead,
                  kNidRegister, kNidLanguage, kNidSessionMode, kNidPartnerReady, kNidScreenReady, kNidTextStyle,
                  kNidTextLayout, kNidJapanese, kNidWestern, kNidLayerDone, kNidDrawWindow, kNidOverlays,
                  kNidSwapSides, kNidFinishA, kNidFinishB, kNidSessionEnd, kNidFinishC, kNidFinishD})
      import(n);
    k.import_sprintf(m);
    at(kParticipants).answers([this](CpuContext* c) { c->gpr[R_V0] = participants; });
    for (u32 o : {kAward, kFinishResult, kFinishStep}) at(o);
    for (u32 o : kInnerFunctions) at(o);
    at(kDrawNumber).draws(1);
    for (u32 p = 0; p < 4; ++p) fn(kPageDrawer[p]).draws(0x100);
    // Module tables.
    for (u32 i = 0; i < 8; ++i) guest_write32(mod(kResourceIds) + 4 * i, 100 + i);
    for (u32 p = 0; p < 4; ++p) guest_write32(mod(kPageDrawers) + 4 * p, kPageDrawer[p]);
    kit::put_string(mod(kDpUnit), "DP");
    kit::put_string(mod(kLetters), "jefgis");
    kit::put_string(mod(kArchiveFormat), "duelmgr_%c.arc");
    guest_write16(mod(kGlyphTemplate), 0x20);
    guest_write16(mod(kGlyphTemplate) + 2, 0x5A);  // not 0: shows where the glyph's second unit comes from
    kit::put_string(mod(kSeparator), ":");
    for (u32 i = 0; i < 4; ++i) {
      guest_write16(mod(kCategoryNames) + 2 * i, static_cast<u16>(300 + i));
      guest_write16(mod(kPageTitles) + 2 * i, static_cast<u16>(310 + i));
      guest_write16(mod(kFooterOffsets) + 2 * i, static_cast<u16>(4 + 456 * (i & 1)));
      guest_write16(mod(kHintOffsets) + 2 * i, static_cast<u16>(i * 100 + 2));
    }
    for (u32 i = 0; i < 3; ++i) guest_write16(mod(kPageNames) + 2 * i, static_cast<u16>(247 + i));
    guest_write32(kSystem, 0x10);      // frame counter
    guest_write32(kSystem + 4, 16);    // blink period
  }
};

// The first n argument registers of a call.
inline std::vector<u32> args(const kit::Call& c, size_t n) { return std::vector<u32>(c.a, c.a + n); }

// A table entry: bit 0 counts towards the DP, the message number above it.
constexpr u16 entry(u16 message, bool counts) { return static_cast<u16>(message << 1 | (counts ? 1 : 0)); }

}  // namespace duelmgr_test
