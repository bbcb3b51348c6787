// The duel manager's result screen ("libduel_mgr"): its record, the module's
// tables, the game functions it calls, and what its logic and its drawing
// share. The duel-record screen draws with the same vocabulary and shares the
// first ranges of the collector and the blinking arrow.
//
// Things to keep in mind:
// - The record (DuelMgrWork) lives in guest memory; the game's word at
//   kDuelMgrWorkWord names it and is 0 between screens. Every native that
//   needs it reads the word and does nothing useful without it.
// - Module tables are at base + offset. The three entry tables are known by
//   their guest addresses at the sibling disc's load address and moved to this
//   base; return addresses handed to DrawNumber are absolute.
// - Drawing threads the game's display-list pointer: each drawer takes it and
//   returns the advanced one; a missing resource passes it on unchanged.
#pragma once

#include "swaps/game_calls.h"

inline constexpr const char* kDuelMgrModule = "libduel_mgr";
inline constexpr u32 kDuelMgrLoadAddress = 0x08EFCA00;  // the module's base on the sibling disc
inline constexpr u32 kDuelMgrWorkWord = 0x09A151A4;    // guest address of DuelMgrWork, 0 when none
// libduel_mgr.GetDuelOutcome, called by the logic and the footer through its module offset.
inline constexpr u32 kDuelMgrGetDuelOutcome = 0xCD9C;

// DuelMgrWork, 420 bytes of guest memory.
struct DuelMgrWork {
  static constexpr u32 size = 420;
  static constexpr u32 state = 0, sub_state = 2, page = 4, category = 8, title_bar = 24, banner_index = 26,
                       slide_flags = 28, slide_step = 30, pages = 32, statistics = 80, heap = 84, question = 88,
                       question_kind = 376, expected_step = 378, session = 380, archive = 384, resources = 388;
  // Page k (1..3) at pages + 12k.
  static constexpr u32 page_size = 12, page_first = 0, page_count = 2, page_entries = 4, page_heights = 8;
  static constexpr u32 question_size = 288, resource_count = 8;
};
static_assert(DuelMgrWork::resources + 4 * DuelMgrWork::resource_count == DuelMgrWork::size);

// Bits of the record's bytes.
inline constexpr u32 kBannerVisible = 0x01, kSlideKeptBits = 0x81, kSlideRight = 0x20;
inline constexpr u32 kQuestionKindMask = 0x03, kDuelAgain = 0x04;
inline constexpr u32 kSessionOpen = 0x01, kArchiveLoading = 0x02;

// The statistics pointer at +80 points 60 bytes into the game's duel statistics.
struct DuelStats {
  static constexpr u32 from_pointer = 60;
  static constexpr u32 word32 = 32, kind = 36, duel_count = 52, results = 54;
  static constexpr u32 counters = 60, bonus_values = 60 + 160, challenge_flags = 60 + 492, new_best = 60 + 8;
};
inline constexpr u32 kSingleDuel = 8;

// Duel mode record (NID 0x88B6C7F0).
struct DuelMode {
  static constexpr u32 participants = 264, kind = 280, wireless = 281, tag = 282, question = 285;
};
inline constexpr u32 kWirelessDuel = 2, kTagDuel = 2, kMaxParticipants = 8;

// Save record (NID 0xA64E402F) and the system record (NID 0xB2B9FEFA).
inline constexpr u32 kSaveBest = 8, kSaveNewRecord = 162;
inline constexpr u32 kSystemFrame = 0, kSystemBlinkPeriod = 4;

// Module tables (base + offset).
struct DuelMgrData {
  static constexpr u32 resource_ids = 0x17DA0, dp_unit = 0x17DC0, divisors = 0x17DC8, letters = 0x17DD0,
                       archive_format = 0x17DD8, page_drawers = 0x17DF4, page_names = 0x17E04,
                       footer_offsets = 0x17E0C, category_names = 0x17E14, separator = 0x17E1C, page_titles = 0x17E20,
                       hint_offsets = 0x17E28, glyph_template = 0x17E30;
};
// Entry tables of pages 1 to 3 at the sibling disc's load address: u16 per
// entry, bit 0 counts towards the DP, bits 1-15 the message number.
inline constexpr u32 kBonusTable = 0x08F145AC, kHighScoreTable = 0x08F1455C, kChallengeTable = 0x08F14654;
inline constexpr u32 kBonusCount = 83, kHighScoreCount = 40, kChallengeCount = 118;

// Resources by index.
enum DuelMgrResource : u32 {
  kResBackground = 0, kResTitleBar = 1, kResSheet = 5, kResTabs = 6, kResMessages = 7
};

// Game functions by NID.
inline constexpr u32 kNidLoadResource = 0xC6C15111, kNidSheet = 0x9EA6989A, kNidBlend = 0xE6E4401F,
                     kNidColour = 0xCABEA834, kNidSpriteSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
inline constexpr u32 kNidTextOpen = 0xB8AD96EA, kNidTextClose = 0xA4AFF8E6, kNidFont = 0x942B03D0,
                     kNidTextColour = 0x60B55A50, kNidText = 0xB89D38DC, kNidTextBox = 0x2A36F037,
                     kNidTextWrapped = 0x3BB2BAC6, kNidMessage = 0xE58C0FDC, kNidTextWidth = 0x66F8E113,
                     kNidFitFont = 0x5F00A362, kNidWrapHeight = 0x63E8C033, kNidLineSpacing = 0xAB962AE7,
                     kNidLineHeight = 0x2FD4863E;
inline constexpr u32 kNidAnimPlay = 0x831C5769, kNidAnimRange = 0xB8770B92, kNidAnimFrame = 0x558B2DCB;
inline constexpr u32 kNidSound = 0x2AE3C0AD, kNidPad = 0xF5E3080C, kNidConfirmMask = 0x8171F765;
inline constexpr u32 kNidSystem = 0xB2B9FEFA, kNidStatistics = 0x885E0882, kNidDuelMode = 0x88B6C7F0,
                     kNidSave = 0xA64E402F, kNidLanguage = 0x31454993;
inline constexpr u32 kNidFadeDone = 0x450CD6C5, kNidFadeIn = 0xD470D0B2, kNidFadeOut = 0x5998BFD7,
                     kNidLeaving = 0x6367AE39;
inline constexpr u32 kNidHeap = 0x6D200A3F, kNidAlloc = 0x41AABF28, kNidFree = 0x20E340D9;
inline constexpr u32 kNidFileSize = 0xD2A768F4, kNidReadAsync = 0x8288EEBC, kNidRegisterArchive = 0x4B0DABFA;
inline constexpr u32 kNidLayer = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidClear = 0x1D98951B;

// Colours (0xAABBGGRR).
inline constexpr u32 kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kYellow = 0xFF00FFFFu;
inline constexpr s32 kScreenWidth = 480;

// --- shared helpers ---

// The record's guest address, 0 when there is none.
inline u32 duel_mgr_work() { return guest_read32(kDuelMgrWorkWord); }
inline u32 duel_mgr_statistics(u32 work) { return guest_read32(work + DuelMgrWork::statistics); }
inline u32 duel_mgr_page_record(u32 work, u32 page) { return work + DuelMgrWork::pages + DuelMgrWork::page_size * page; }
inline u32 duel_mgr_current_page(u32 work) { return guest_read8(work + DuelMgrWork::page) & 0xFu; }
inline s32 duel_mgr_category(u32 work, u32 k) { return guest_read_s32(work + DuelMgrWork::category + 4 * k); }
inline u32 duel_mgr_state(u32 work) { return guest_read16(work + DuelMgrWork::state); }

// A text coordinate in 1/64 pixel, in 32 bits.
inline u32 text_units(s32 v) { return guest_sll(static_cast<u32>(v), 6); }
// The clip width of a text at x: to the right screen edge.
inline u32 clip_units(s32 x) { return text_units(guest_sub(kScreenWidth, x)); }

// Resource handle by index, loaded on first use; 0 when it cannot be had.
u32 duel_mgr_get_resource(SwapCtx* ctx, u32 index);
// 0 none or undecided, 1 won, 2 lost, 3 drawn.
u32 duel_mgr_get_duel_outcome(SwapCtx* ctx);
// The rows the entries of a page need from entry first to the last.
u32 duel_mgr_rows_from(u32 page_rec, u32 first);
// The page Left (step 3) or Right (step 1) reaches from page p: page 0
// always, pages 1-3 only with their category above 0.
u32 duel_mgr_page_search(u32 work, u32 p, u32 step);
// Whether the animation of a resource handle is at its end (0 for no handle).
bool duel_mgr_animation_done(SwapCtx* ctx, u32 handle);

// The five ranges every result-screen and duel-record drawing may write:
// display lists, the text batch state and the system record.
void duel_screen_common_writes(SwapCtx* ctx, SwapRanges* ranges);

// The blinking arrow of both screens' scroll bars: an optional shadow, then
// the arrow whose alpha rises over the first half of the period and falls over
// the second; 16 x 8 sprites at source x, rows 8 x direction (+48 the shadow).
struct PageArrowArgs {
  s32 x, y;
  u32 direction;
  s32 period;
  u32 visible, shadow;
  s32 phase;
  u32 sheet;
};
u32 duel_draw_page_arrow(SwapCtx* ctx, u32 list, const PageArrowArgs& a, s32 source_x);

// The list set-up both screens start from: cleared to a colour, three states.
u32 duel_screen_clear(SwapCtx* ctx, u32 list, u32 colour);

// A sprite of size w x h from the bound sheet, drawn stretched to dw x dh.
u32 duel_draw_sprite(SwapCtx* ctx, u32 list, s32 x, s32 y, s32 sx, s32 sy, s32 w, s32 h, s32 dw, s32 dh);

// Registers one swap of the duel modules.
void duel_swap_register(const char* module, const char* name, u32 offset, SwapNative native, u8 verify = 0,
                        SwapCollector collector = nullptr);
// Registers one libduel_mgr swap: no verify flag; collected ones are checked in
// verify mode by the screen's collector.
void duel_mgr_register(const char* name, u32 offset, SwapNative native, bool collected);
