// The duel manager's result screen, its data and logic: the DP award when the
// screen starts, the state machine with its fades and animations, the pages'
// input and slide, the question and wireless windows, the match outcome, the
// entry heights, the archive load and the module's finish steps.
#include <algorithm>

#include "swaps/duel_mgr/duel_mgr.h"

namespace {

// The module's own functions.
constexpr u32 kParticipantCount = 0x13374, kAwardDp = 0x13244, kFinishResult = 0x13204, kFinishStep = 0x13D24;
// Module offset of the read-completion callback that duel_mgr_load_archive hands to the
// asynchronous read, resolved through swap_mod; native_on_archive_loaded is registered at this
// same offset, so the game's call lands there.
constexpr u32 kOnArchiveLoaded = 0xD9C4;
// Registered functions the others call: through their module offsets, so that
// a hook, verify mode or the original of an unchosen one sees the call.
constexpr u32 kFree = 0xC9EC, kSetTitleBarState = 0xCAAC, kTitleBarAnimationDone = 0xCB5C, kStartBanner = 0xCBCC,
              kIsBannerFinished = 0xCD10, kHandlePageInput = 0xCF38, kUpdateSlide = 0xD348,
              kMeasureEntryWidths = 0xD3DC, kCreateQuestionWindow = 0xD5B4, kSendNetworkStep = 0xD85C,
              kLoadArchive = 0xD8BC;

// Game function identifiers reached through game_nid; each is used below under the name it has
// here.
constexpr u32 kNidWireless = 0x1460C6FD, kNidSendPacket = 0x0EBC2488, kNidPartnerStep = 0x6919FD3F;
constexpr u32 kNidQuestionOpen = 0x2012884C, kNidQuestionPoll = 0x39ADDA9F, kNidQuestionClose = 0xE1139F1A;
constexpr u32 kNidSessionStep = 0xF59F3BD3, kNidSessionMode = 0x71B237CA, kNidPartnerReady = 0x3F68D487;
constexpr u32 kNidScreenReady = 0x13A4081A;
constexpr u32 kNidTextStyle = 0xC9D9E989, kNidTextLayout = 0x4AA58320, kNidJapanese = 0x33ED567B,
              kNidWestern = 0xD853F15C;
constexpr u32 kNidFinishA = 0x245526EE, kNidFinishB = 0x34213DF0, kNidSessionEnd = 0xA94DF30B,
              kNidFinishC = 0xD7F13632, kNidFinishD = 0x2E783F70;

// The game's words the finish steps test, in the order tested, and the 8 bytes it hands on.
constexpr u32 kFinishWords[] = {0x09A14A34, 0x09A14A30, 0x09A14A2C, 0x09A14A28};
// native_finish copies 8 bytes from kFinishCopy to 96 bytes past the result of kFinishResult, but
// only when the duel mode record's kind byte equals kFinishCopyMode.
constexpr u32 kFinishCopy = 0x09A14A3C, kFinishCopyTarget = 96, kFinishCopyMode = 5;

// Sound identifiers passed to kNidSound: kSoundFlip on a page change, kSoundAsk when a confirm
// opens a question window, kSoundConfirm when it does not.
constexpr u32 kSoundFlip = 25106, kSoundConfirm = 25107, kSoundAsk = 25114;
// Bits tested in the pad word at offset 12. Left or L flips back, Right or R flips forward, and Up
// and Down scroll the current page.
constexpr u32 kPadLeft = 0x80, kPadL = 0x100, kPadRight = 0x20, kPadR = 0x200, kPadUp = 0x10, kPadDown = 0x40;
// kNoAnswer is the poll result while the window is still open. kAnswerAgain is the one answer to
// the first question that sets kDuelAgain.
constexpr u32 kNoAnswer = 0xFFFFFFFFu, kAnswerAgain = 2;
// Points added to the categories in count_conditions and duel_mgr_start. The record bonus is added
// to the sum before the partner divisor applies, and it is also credited to category 1.
constexpr s32 kDpPerHighScore = 20, kDpPerChallenge = 30, kNewRecordBonus = 20;
constexpr u32 kLeavingCode = 600;
// A page scrolls down only while its rows from the first shown entry exceed kPageRows. A slide
// counts kSlideSteps frames before the title comes back in.
constexpr s32 kPageRows = 10, kSlideSteps = 16;

// Page buffers (list, heights), bytes each, of pages 1 to 3.
constexpr u32 kPageBufferBytes[] = {0, 2 * kBonusCount, 2 * kHighScoreCount, 2 * kChallengeCount};
// The widths (x 64) the entries' messages are wrapped at, pages 1 to 3.
constexpr u32 kEntryWrapWidth[] = {0, 0x5D80, 0x5080, 0x5F80};

// Values kept in DuelMgrWork::state, advanced once per frame by duel_mgr_update. States 5, 6 and 8
// also use sub_state for their inner steps.
enum State : u32 {
  kWaitArchive = 0, kFadingIn = 1, kTitleIn = 2, kPages = 3, kSliding = 4, kLeavingPages = 5, kMatchTable = 6,
  kMatchWait = 7, kMatchLeave = 8, kFadingOut = 9, kDone = 10
};

// A null pointer reads as 0, so a missing pad or mode record behaves as no buttons held and every
// mode field zero.
u32 word_through(u32 ptr, u32 off) { return ptr ? guest_read32(ptr + off) : 0; }
u8 byte_through(u32 ptr, u32 off) { return ptr ? guest_read8(ptr + off) : 0; }

// A state and its sub-state, both reset.
void set_state(u32 work, u32 state) { guest_write32(work + DuelMgrWork::state, state); }
void set_sub(u32 work, u32 sub) { guest_write16(work + DuelMgrWork::sub_state, static_cast<u16>(sub)); }
// Clears the `clear` bits, then ORs in `set` without masking it. For example, set_bits8(a, 0x0F,
// 5) on a byte 0xA3 leaves 0xA5.
void set_bits8(u32 addr, u32 clear, u32 set) {
  guest_write8(addr, static_cast<u8>((guest_read8(addr) & ~clear) | set));
}
// Read as signed. The 0xFFFF that duel_mgr_start writes comes back as -1, meaning no banner.
s32 banner_index(u32 work) { return guest_read_s16(work + DuelMgrWork::banner_index); }
// The title page sits in the low nibble of the title_bar byte. duel_mgr_set_title_bar_state keeps
// the bar's state in bits 4 and 5 of the same byte.
void set_title_page(u32 work, u32 page) { set_bits8(work + DuelMgrWork::title_bar, 0x0F, page & 0xF); }
// The statistics word holds the game's pointer plus DuelStats::from_pointer (see duel_mgr_start),
// so subtracting it gives the record's own start.
u32 stats_base(u32 work) { return duel_mgr_statistics(work) - DuelStats::from_pointer; }

void fade(SwapCtx* ctx, u32 nid) { game_nid(ctx, nid, 1, kBlack, 16); }
// Only bit 0 of the game's result counts as done.
bool fade_done(SwapCtx* ctx) { return game_nid(ctx, kNidFadeDone) & 1; }
bool wireless_session(SwapCtx* ctx) { return game_nid(ctx, kNidWireless) != 0; }
// Reads one byte of the game's duel mode record, or 0 when the game reports no record.
u8 mode_byte(SwapCtx* ctx, u32 field) { return byte_through(game_nid(ctx, kNidDuelMode), field); }
u32 sibling_table(const SwapCtx* ctx, u32 addr) { return swap_sibling(ctx, addr, kDuelMgrLoadAddress); }
// Tests the pad word at offset 4 against the game's confirm mask. Flipping and scrolling read the
// word at offset 12 instead.
bool confirm_pressed(SwapCtx* ctx) {
  const u32 pad = game_nid(ctx, kNidPad);
  return word_through(pad, 4) & game_nid(ctx, kNidConfirmMask);
}

// --- registered functions, called through their module offsets ---

void call_set_title_bar_state(SwapCtx* ctx, u32 s) { game_rel(ctx, kSetTitleBarState, s); }
bool call_title_bar_done(SwapCtx* ctx) { return game_rel(ctx, kTitleBarAnimationDone) != 0; }
void call_start_banner(SwapCtx* ctx, u32 kind) { game_rel(ctx, kStartBanner, kind); }
bool call_is_banner_finished(SwapCtx* ctx) { return game_rel(ctx, kIsBannerFinished) != 0; }
u32 call_get_duel_outcome(SwapCtx* ctx) { return game_rel(ctx, kDuelMgrGetDuelOutcome); }
void call_create_question_window(SwapCtx* ctx, u32 kind) { game_rel(ctx, kCreateQuestionWindow, kind); }

// --- resources and animations ---

// Frames of the title bar's animation by state.
struct Frames {
  u32 from, to;
};
// Frame ranges of the title bar per state: 1 plays in, 2 holds, 3 plays out. State 0 and any other
// value play frames 0 to 1.
Frames title_bar_frames(u32 s) {
  switch (s) {
    case 1: return {0, 17};
    case 2: return {16, 97};
    case 3: return {96, 102};
    default: return {0, 1};
  }
}

// The animation plays only if the title bar resource can be had. The state bits are written either
// way, with values outside 1 to 3 stored as 0; for example, s = 3 writes 0x30 into bits 4 and 5.
void duel_mgr_set_title_bar_state(SwapCtx* ctx, u32 work, u32 s) {
  const Frames f = title_bar_frames(s);
  if (const u32 bar = duel_mgr_get_resource(ctx, kResTitleBar)) game_nid(ctx, kNidAnimPlay, bar, f.from, f.to);
  set_bits8(work + DuelMgrWork::title_bar, 0x30, (s >= 1 && s <= 3 ? s : 0) << 4);
}

// A missing title bar resource gives handle 0, which duel_mgr_animation_done reports as not done.
bool title_bar_done(SwapCtx* ctx) { return duel_mgr_animation_done(ctx, duel_mgr_get_resource(ctx, kResTitleBar)); }

// Kind 1's end frame depends on which banner is shown: index 4 ends at 21, 3 at 28, 2 at 50, and
// any other index at 1.
Frames banner_frames(u32 kind, s32 index) {
  switch (kind) {
    case 3: return {70, 75};
    case 2: return {50, 51};
    case 1: return {0, index == 4 ? 21u : index == 3 ? 28u : index == 2 ? 50u : 1u};
    default: return {0, 1};
  }
}

// The banner index is also the resource slot that is animated. Nothing happens while it is -1.
// Kind 0 clears kBannerVisible and every other kind sets it.
void duel_mgr_start_banner(SwapCtx* ctx, u32 work, u32 kind) {
  const s32 index = banner_index(work);
  if (index == -1) return;
  const Frames f = banner_frames(kind, index);
  if (const u32 banner = duel_mgr_get_resource(ctx, static_cast<u32>(index)))
    game_nid(ctx, kNidAnimPlay, banner, f.from, f.to);
  set_bits8(work + DuelMgrWork::slide_flags, kBannerVisible, kind == 0 ? 0 : kBannerVisible);
}

// With no banner this reports finished, so the match table and its leaving steps do not wait for
// one.
bool duel_mgr_is_banner_finished(SwapCtx* ctx, u32 work) {
  const s32 index = banner_index(work);
  return index == -1 || duel_mgr_animation_done(ctx, duel_mgr_get_resource(ctx, static_cast<u32>(index)));
}

// --- network and question windows ---

u32 duel_mgr_send_network_step(SwapCtx* ctx, u32 a, u32 b) {
  // Builds a zeroed 192-byte packet whose first three words are 8, a and b, sends it through the
  // game, and returns the send call's result.
  GuestScratch packet(ctx, 192);
  guest_zero(packet.addr, 192);
  guest_write32(packet.addr, 8);
  guest_write32(packet.addr + 4, a);
  guest_write32(packet.addr + 8, b);
  return game_nid(ctx, kNidSendPacket, packet.addr);
}

// The game's window sizes are centred on the 480 x 272 screen; a size one
// above the screen's centres as the screen's own.
u16 centred(s32 size, s32 screen) { return static_cast<u16>(guest_sra(guest_sub(size <= screen ? screen : screen + 1, size), 1)); }

// Zeroes the window block and fills fixed fields of the record by offset. It then picks the
// message and flags by kind, opens the window through the game, centres it, and finally records
// the kind. That last write is what makes duel_mgr_update poll the window instead of running the
// state machine.
void duel_mgr_create_question_window(SwapCtx* ctx, u32 work, u32 kind) {
  const u32 d = work + DuelMgrWork::question;
  guest_zero(d, DuelMgrWork::question_size);
  guest_write32(work + 164, 1);
  guest_write32(work + 184, 1);
  guest_write32(work + 200, 0xFFFFFFFFu);
  guest_write32(work + 224, 1);
  guest_write16(work + 188, 240);
  guest_write16(work + 232, 10);
  guest_write16(work + 234, 10);
  guest_write16(work + 236, 8);
  guest_write16(work + 238, 0);
  guest_write8(work + 240, 12);
  guest_write32(work + 244, kBlack);
  guest_write32(work + 260, 2);
  guest_write32(work + 264, 2);
  // The window takes its memory from the same heap as the record.
  guest_write32(work + 284, guest_read32(work + DuelMgrWork::heap));
  set_bits8(work + 288, 0, 0x02);
  auto message = [&](u32 number) {
    guest_write32(work + 220, game_nid(ctx, kNidMessage, duel_mgr_get_resource(ctx, kResMessages), number));
  };
  // Kind 3 is the message window shown when the partner is out of step.
  if (kind == 3) {
    message(260);
    guest_write8(work + 300, 1);
    set_bits8(work + 290, 0x0F, 1);
    set_bits8(work + 288, 0, 0x20);
  } else if (kind == 2) {
    message(259);
    set_bits8(work + 288, 0, 0x01);
    guest_write16(work + 238, 8);
  } else if (kind == 1) {
    set_bits8(work + 288, 0, 0x04);
    set_bits8(work + 290, 0x0F, 3);
    const u8 question = mode_byte(ctx, DuelMode::question);
    if (question == 2) {
      message(258);
      set_bits8(work + 299, 0x0F, 3);
    } else if (question == 1) {
      message(257);
      set_bits8(work + 299, 0x0F, 2);
    }
  }
  // The size words at 196 and 198 are read only after the open call. The centring writes the
  // window's x at 176 and its y at 178.
  game_nid(ctx, kNidQuestionOpen, d);
  guest_write16(work + 176, centred(guest_read_s16(work + 196), kScreenWidth));
  guest_write16(work + 178, centred(guest_read_s16(work + 198), 272));
  set_bits8(work + DuelMgrWork::question_kind, kQuestionKindMask, kind & kQuestionKindMask);
}

void close_question(SwapCtx* ctx, u32 work) { game_nid(ctx, kNidQuestionClose, work + DuelMgrWork::question); }

// Signed comparison of the partner's current step with the step recorded by duel_mgr_start.
bool partner_behind(SwapCtx* ctx, u32 work) {
  return static_cast<s32>(game_nid(ctx, kNidPartnerStep)) < static_cast<s32>(guest_read16(work + DuelMgrWork::expected_step));
}

// The message window takes the place of whatever window is open: that one is
// closed first, so the game never holds two open windows on one record.
void show_message(SwapCtx* ctx, u32 work) {
  close_question(ctx, work);
  call_create_question_window(ctx, 3);
}

// Runs instead of the state machine while a window kind is set. Each branch that finishes clears
// the kind, so the next frame resumes whichever state was active when the window opened.
void poll_question(SwapCtx* ctx, u32 work) {
  const u32 kind_byte = work + DuelMgrWork::question_kind;
  const u32 kind = guest_read8(kind_byte) & kQuestionKindMask;
  const u32 answer = game_nid(ctx, kNidQuestionPoll, work + DuelMgrWork::question);
  if (kind == 3) {
    // The message window closes on any answer and ends the session. It also clears kDuelAgain, so
    // finish_screen returns 1.
    if (answer == kNoAnswer) return;
    set_bits8(work + DuelMgrWork::session, kSessionOpen, 0);
    set_bits8(kind_byte, kQuestionKindMask | kDuelAgain, 0);
    close_question(ctx, work);
  } else if (kind == 2) {
    // The waiting window ignores the answer. It gives way to the message window if the partner
    // falls behind, and otherwise it ends once the game reports the partner ready.
    if (partner_behind(ctx, work)) {
      show_message(ctx, work);
    } else if (game_nid(ctx, kNidPartnerReady, 8, 2, 255)) {
      // The kDuelAgain flag is set before closing, and the kind is cleared after.
      set_bits8(kind_byte, 0, kDuelAgain);
      close_question(ctx, work);
      set_bits8(kind_byte, kQuestionKindMask, 0);
    }
  } else if (answer != kNoAnswer) {
    // The kind is cleared before any follow-up window, because call_create_question_window writes
    // its own kind again.
    set_bits8(kind_byte, kQuestionKindMask, 0);
    close_question(ctx, work);
    // Any answer other than kAnswerAgain simply closes the window, with no request to duel again.
    if (answer != kAnswerAgain) return;
    set_bits8(kind_byte, 0, kDuelAgain);
    // Outside a wireless session, the request to duel again needs no partner step.
    if (!wireless_session(ctx)) return;
    // The waiting window opens and step 2 is sent only when the partner is exactly at the expected
    // step. Any other step shows the message window.
    if (static_cast<s32>(game_nid(ctx, kNidPartnerStep)) == static_cast<s32>(guest_read16(work + DuelMgrWork::expected_step))) {
      call_create_question_window(ctx, 2);
      game_rel(ctx, kSendNetworkStep, 2, 0);
    } else {
      call_create_question_window(ctx, 3);
    }
  } else if (wireless_session(ctx) && partner_behind(ctx, work)) {
    show_message(ctx, work);
  }
}

// --- the DP award ---

void append_entry(u32 work, u32 page, u32 entry) {
  // Does nothing when the page's list was not allocated. Each caller appends an index at most once
  // per page, so a list never holds more entries than the table count its buffer was sized for.
  const u32 rec = duel_mgr_page_record(work, page);
  const u32 list = guest_read32(rec + DuelMgrWork::page_entries);
  if (!list) return;
  const u16 n = guest_read16(rec + DuelMgrWork::page_count);
  guest_write16(list + 2u * n, static_cast<u16>(entry));
  guest_write16(rec + DuelMgrWork::page_count, static_cast<u16>(n + 1));
}

// Partners are the participants whose word, bit 1 aside, is 1. The mode
// record holds eight participants; a larger count stops there.
s32 partner_count(SwapCtx* ctx) {
  const s32 count = std::min<s32>(static_cast<s32>(game_rel(ctx, kParticipantCount)), kMaxParticipants);
  const u32 mode = game_nid(ctx, kNidDuelMode);
  s32 n = 0;
  for (s32 i = 0; i < count && mode; ++i)
    if ((guest_read16(mode + DuelMode::participants + 2u * i) & ~2u) == 1) ++n;
  return n;
}

// The total is what kAwardDp is paid. The adjustment is stored in category 3. new_record means the
// save's best was beaten.
struct Award {
  s32 total, adjustment;
  bool new_record;
};

// The total O after the partners' divisor and the new-record bonus. The
// divisor is the game's table entry for n partners, read where the table puts
// it also past its four entries, and divides as the game's code does (a zero
// divisor gives -1 or 1, no fault).
Award award_for(s32 sum, s32 best, s32 partners, s32 divisor) {
  const s32 m = std::max(sum, 0);
  const s32 bonus_base = guest_add(m, kNewRecordBonus);
  if (partners > 0) {
    const s32 o = guest_div(guest_mul(sum, 4), divisor);
    // The record test compares the divided sum without the bonus. The bonus enters only the total
    // paid.
    if (o > best) {
      const s32 bonus = guest_div(guest_mul(bonus_base, 4), divisor);
      return {bonus, guest_sub(bonus, bonus_base), true};
    }
    return {o, guest_sub(o, m), false};
  }
  if (sum > best) return {bonus_base, 0, true};
  // A negative sum is paid as it is, and its whole value goes into the adjustment, since m is
  // clamped at 0.
  return {sum, guest_sub(sum, m), false};
}

// Adds v to the 32-bit counter of category k, with the game's wrapping addition.
void add_category(u32 work, u32 k, s32 v) {
  const u32 at = work + DuelMgrWork::category + 4 * k;
  guest_write32(at, static_cast<u32>(guest_add(guest_read_s32(at), v)));
}

// Bit 0 of each table word enables its condition. stats points at the counters, so other
// statistics fields are reached by subtracting from_pointer. Bonuses add their own value and list
// on page 1. High scores add points but are listed later by duel_mgr_start. Challenges whose flag
// byte is exactly 1 add points and list on page 3.
void count_conditions(const SwapCtx* ctx, u32 work, u32 stats) {
  const u32 bonus = sibling_table(ctx, kBonusTable), high = sibling_table(ctx, kHighScoreTable),
            challenge = sibling_table(ctx, kChallengeTable);
  for (u32 i = 0; i < kBonusCount; ++i) {
    const s32 v = guest_read_s32(stats + DuelStats::bonus_values - DuelStats::from_pointer + 4 * i);
    if ((guest_read16(bonus + 2 * i) & 1) && v) {
      add_category(work, 0, v);
      append_entry(work, 1, i);
    }
  }
  for (u32 i = 0; i < kHighScoreCount; ++i)
    if ((guest_read16(high + 2 * i) & 1) && guest_read32(stats + 4 * i)) add_category(work, 1, kDpPerHighScore);
  for (u32 i = 0; i < kChallengeCount; ++i)
    if ((guest_read16(challenge + 2 * i) & 1) &&
        guest_read8(stats + DuelStats::challenge_flags - DuelStats::from_pointer + i) == 1) {
      add_category(work, 2, kDpPerChallenge);
      append_entry(work, 3, i);
    }
}

// Starts the archive read at most once. It returns while a buffer is already stored or a load is
// in flight, and it sets the loading flag before anything else. native_on_archive_loaded clears
// the flag, and archive_ready waits for both a buffer and a clear flag.
void duel_mgr_load_archive(SwapCtx* ctx, u32 work) {
  if (guest_read32(work + DuelMgrWork::archive) || (guest_read8(work + DuelMgrWork::session) & kArchiveLoading)) return;
  set_bits8(work + DuelMgrWork::session, 0, kArchiveLoading);
  GuestScratch name(ctx, 288);
  const u32 language = game_nid(ctx, kNidLanguage);
  // The file name comes from the module's format string and one letter picked from the module's
  // letter table by the game's language number.
  game_import(ctx, "sprintf", name.addr, swap_mod(ctx, DuelMgrData::archive_format),
              guest_read8(swap_mod(ctx, DuelMgrData::letters) + language));
  const u32 size = game_nid(ctx, kNidFileSize, 3, name.addr);
  const u32 buffer = game_nid(ctx, kNidAlloc, guest_read32(work + DuelMgrWork::heap), size);
  // The buffer is stored before the read starts, and it is also passed as the callback's first
  // argument.
  guest_write32(work + DuelMgrWork::archive, buffer);
  game_nid(ctx, kNidReadAsync, 3, name.addr, buffer, size, swap_mod(ctx, kOnArchiveLoaded), buffer);
}

// Builds the zeroed work record, so all counts, categories and flags start at 0. It then counts
// the conditions, sums categories 0 to 2 (category 3 is still zero), pays the award, lists the
// pages, starts the archive load and, in a wireless session, sends step 1.
void duel_mgr_start(SwapCtx* ctx) {
  const u32 heap = game_nid(ctx, kNidHeap);
  const u32 work = game_nid(ctx, kNidAlloc, heap, DuelMgrWork::size);
  if (work) guest_zero(work, DuelMgrWork::size);
  // The address is published even when the allocation failed, so every native finds no record and
  // does nothing.
  guest_write32(kDuelMgrWorkWord, work);
  if (!work) return;  // no record to fill
  guest_write32(work + DuelMgrWork::heap, heap);
  for (u32 page = 1; page <= 3; ++page) {
    const u32 rec = duel_mgr_page_record(work, page);
    guest_write32(rec + DuelMgrWork::page_entries, game_nid(ctx, kNidAlloc, heap, kPageBufferBytes[page]));
    guest_write32(rec + DuelMgrWork::page_heights, game_nid(ctx, kNidAlloc, heap, kPageBufferBytes[page]));
  }
  const u32 counters = game_nid(ctx, kNidStatistics) + DuelStats::from_pointer;
  guest_write32(work + DuelMgrWork::statistics, counters);
  count_conditions(ctx, work, counters);

  const s32 partners = partner_count(ctx);
  s32 sum = 0;
  for (u32 k = 0; k < 4; ++k) sum = guest_add(sum, duel_mgr_category(work, k));
  const u32 save = game_nid(ctx, kNidSave);
  // The divisor is read from the module's 16-bit table at the partner count, which can be 0 to 8.
  const s32 divisor = guest_read_s16(swap_mod(ctx, DuelMgrData::divisors) + 2u * static_cast<u32>(partners));
  const Award a = award_for(sum, guest_read_s32(save + kSaveBest), partners, divisor);
  if (a.new_record) {
    // The bonus is credited after award_for has run. For a non-negative sum, categories 0 to 3
    // then add up to the awarded total; for example, 100 + 20 - 24 = 96 in the case shown for
    // award_for.
    add_category(work, 1, kNewRecordBonus);
    guest_write32(counters + DuelStats::new_best - DuelStats::from_pointer, static_cast<u32>(a.total));
    guest_write32(save + kSaveBest, static_cast<u32>(a.total));
    guest_write8(save + kSaveNewRecord, 1);
  }
  game_rel(ctx, kAwardDp, a.total);
  guest_write32(work + DuelMgrWork::category + 12, static_cast<u32>(a.adjustment));

  // Page 2 lists every nonzero high-score counter, without the table's bit-0 test that the DP
  // count uses.
  for (u32 i = 0; i < kHighScoreCount; ++i)
    if (guest_read32(counters + 4 * i)) append_entry(work, 2, i);

  game_rel(ctx, kLoadArchive);
  guest_write16(work + DuelMgrWork::banner_index, 0xFFFF);
  // Language 0 turns the first of the two text flags on and the second off; any other language
  // does the reverse.
  game_nid(ctx, kNidTextStyle, 1);
  game_nid(ctx, kNidTextLayout, 1);
  const u32 language = game_nid(ctx, kNidLanguage);
  game_nid(ctx, kNidJapanese, language == 0 ? 1 : 0);
  game_nid(ctx, kNidWestern, language != 0 ? 1 : 0);
  // Records the step the partner is expected at, sends step 1 and marks the session open.
  // finish_screen later restores session mode 1 only while that mark is still set.
  if (wireless_session(ctx)) {
    guest_write16(work + DuelMgrWork::expected_step, static_cast<u16>(game_nid(ctx, kNidSessionStep)));
    game_nid(ctx, kNidSessionMode, 0);
    game_rel(ctx, kSendNetworkStep, 1, 0);
    set_bits8(work + DuelMgrWork::session, 0, kSessionOpen);
  }
}

// --- pages ---

bool flip_page(SwapCtx* ctx, u32 work, u32 buttons) {
  // Left wins when both directions are held. Left searches with step 3, which is one page back
  // modulo 4, and right with step 1.
  const bool left = buttons & (kPadLeft | kPadL), right = !left && (buttons & (kPadRight | kPadR));
  if (!left && !right) return false;
  const u32 old = duel_mgr_current_page(work);
  const u32 found = duel_mgr_page_search(work, old, left ? 3 : 1);
  // The search returns the old page only when no other page qualifies, as on page 0 with all three
  // categories at zero.
  if (found == old) return false;
  set_bits8(work + DuelMgrWork::page, 0x0F, found);
  set_state(work, kSliding);
  const u32 flags = work + DuelMgrWork::slide_flags;
  // The slide flags get the old page shifted left by one, the kept bits, and kSlideRight for a
  // forward flip.
  guest_write8(flags, static_cast<u8>((old << 1) | (guest_read8(flags) & kSlideKeptBits) | (right ? kSlideRight : 0)));
  guest_write16(work + DuelMgrWork::slide_step, 0);
  call_set_title_bar_state(ctx, 3);
  game_nid(ctx, kNidSound, kSoundFlip);
  return true;
}

// Scrolling only moves the first shown entry. For example, with heights 3, 4 and 5, Down moves
// first from 0 to 1 because 12 rows exceed 10, then stops because 9 rows do not.
void scroll_page(u32 work, u32 buttons) {
  const u32 page = duel_mgr_current_page(work);
  if (page < 1 || page > 3) return;
  const u32 rec = duel_mgr_page_record(work, page);
  const u32 first = guest_read16(rec + DuelMgrWork::page_first);
  // Up wins when both are held: Down is ignored while Up is down.
  if (buttons & kPadUp) {
    if (first > 0) guest_write16(rec + DuelMgrWork::page_first, static_cast<u16>(first - 1));
  } else if ((buttons & kPadDown) && duel_mgr_rows_from(rec, first) > static_cast<u32>(kPageRows)) {
    guest_write16(rec + DuelMgrWork::page_first, static_cast<u16>(first + 1));
  }
}

// A confirm leaves the pages whether or not a question is asked. A wireless duel never asks here.
// Question byte 2 always asks, and byte 1 asks unless the statistics word equals 1. The question
// window then holds the state machine until it is answered.
void duel_mgr_handle_page_input(SwapCtx* ctx, u32 work) {
  const u32 pad = game_nid(ctx, kNidPad);
  if (word_through(pad, 4) & game_nid(ctx, kNidConfirmMask)) {
    const u32 mode = game_nid(ctx, kNidDuelMode);
    const u8 question = byte_through(mode, DuelMode::question);
    const bool ask = byte_through(mode, DuelMode::wireless) != kWirelessDuel &&
                     (question == 2 || (question == 1 && guest_read32(stats_base(work) + DuelStats::word32) != 1));
    if (ask) call_create_question_window(ctx, 1);
    game_nid(ctx, kNidSound, ask ? kSoundAsk : kSoundConfirm);
    set_state(work, kLeavingPages);
    return;
  }
  const u32 buttons = word_through(pad, 12);
  // A frame that flips the page does not scroll: the new page opens where it was left.
  if (!flip_page(ctx, work, buttons)) scroll_page(work, buttons);
}

// Once the title bar's out animation (state 3, started by flip_page) ends, it is set back to state
// 0. After kSlideSteps increments, the next call plays the title in, shows the new page's title
// and returns to kTitleIn, which moves on to kPages when the title is done.
void duel_mgr_update_slide(SwapCtx* ctx, u32 work) {
  if (call_title_bar_done(ctx)) call_set_title_bar_state(ctx, 0);
  const u32 step = guest_read16(work + DuelMgrWork::slide_step);
  if (step < static_cast<u32>(kSlideSteps)) {
    guest_write16(work + DuelMgrWork::slide_step, static_cast<u16>(step + 1));
    return;
  }
  call_set_title_bar_state(ctx, 1);
  set_title_page(work, duel_mgr_current_page(work));
  set_state(work, kTitleIn);
  guest_write16(work + DuelMgrWork::slide_step, 0);
}

// Heights in rows of the listed entries of pages 1 to 3: the wrapped height
// of each message plus a line, over the game's line height, divided as the
// game's code divides (a zero line height gives -1 or 1). A page without
// buffers (failed allocation) gets count 0 and nothing written.
void duel_mgr_measure_entry_widths(SwapCtx* ctx, u32 work) {
  // Index 0 is unused, so tables[page] lines up with pages 1 to 3.
  const u32 tables[] = {0, sibling_table(ctx, kBonusTable), sibling_table(ctx, kHighScoreTable),
                        sibling_table(ctx, kChallengeTable)};
  game_nid(ctx, kNidFont, 14, 14);
  const u32 messages = duel_mgr_get_resource(ctx, kResMessages);
  for (u32 page = 1; page <= 3; ++page) {
    const u32 rec = duel_mgr_page_record(work, page);
    const u32 list = guest_read32(rec + DuelMgrWork::page_entries);
    const u32 heights = guest_read32(rec + DuelMgrWork::page_heights);
    if (!list || !heights) {
      // A page whose buffers were not allocated is empty.
      guest_write16(rec + DuelMgrWork::page_count, 0);
      static bool told = false;
      swap_tell_once(told, "[decomp] libduel_mgr.MeasureEntryWidths: pagina sem memoria, fica vazia\n");
      continue;
    }
    const u32 count = guest_read16(rec + DuelMgrWork::page_count);
    for (u32 j = 0; j < count; ++j) {
      const u32 entry = guest_read16(list + 2 * j);
      // The message number is the table word shifted right by one, since bit 0 is the enable flag
      // that count_conditions tests.
      const u32 text = game_nid(ctx, kNidMessage, messages, guest_read16(tables[page] + 2 * entry) >> 1);
      const s32 h = static_cast<s32>(game_nid(ctx, kNidWrapHeight, kEntryWrapWidth[page], text));
      const s32 line = static_cast<s32>(game_nid(ctx, kNidLineHeight));
      // For example, a wrapped height of 128 with a line height of 32 gives (128 + 64) / 32 = 6
      // rows.
      guest_write16(heights + 2 * j, static_cast<u16>(guest_div(guest_add(h, 64), line)));
    }
  }
}

// --- the state machine ---

bool archive_ready(u32 work) {
  return guest_read32(work + DuelMgrWork::archive) && !(guest_read8(work + DuelMgrWork::session) & kArchiveLoading);
}

// Frees into the heap saved in the record, and reads that heap before the record itself is
// released. The cleared work word makes every later native a no-op.
void duel_mgr_free(SwapCtx* ctx) {
  const u32 work = duel_mgr_work();
  if (!work) return;
  const u32 heap = guest_read32(work + DuelMgrWork::heap);
  auto release = [&](u32 addr) {
    if (addr) game_nid(ctx, kNidFree, heap, addr);
  };
  for (u32 page = 1; page <= 3; ++page) {
    const u32 rec = duel_mgr_page_record(work, page);
    release(guest_read32(rec + DuelMgrWork::page_entries));
    release(guest_read32(rec + DuelMgrWork::page_heights));
  }
  release(guest_read32(work + DuelMgrWork::archive));
  release(work);
  guest_write32(kDuelMgrWorkWord, 0);
}

// Sub 0 plays the title out. Sub 1 waits for it, fades out and, outside a wireless duel, calls
// kNidLeaving. Sub 2 waits for the fade. Sub 3 either ends the screen or, in a wireless duel, sets
// up the match table.
void leave_pages(SwapCtx* ctx, u32 work, u32 sub) {
  if (sub == 0) {
    call_set_title_bar_state(ctx, 3);
    set_sub(work, 1);
  } else if (sub == 1) {
    if (!call_title_bar_done(ctx)) return;
    call_set_title_bar_state(ctx, 0);
    fade(ctx, kNidFadeOut);
    if (mode_byte(ctx, DuelMode::wireless) != kWirelessDuel) game_nid(ctx, kNidLeaving, kLeavingCode);
    set_sub(work, 2);
  } else if (sub == 2) {
    if (fade_done(ctx)) set_sub(work, 3);
  } else if (sub == 3) {
    if (mode_byte(ctx, DuelMode::wireless) != kWirelessDuel) return set_state(work, kDone);
    const u32 outcome = call_get_duel_outcome(ctx);
    // For example, outcome 1 stores banner index 2, which selects resource slot 2 and the kind-1
    // end frame 50. Outcome 0 leaves the index at -1, so no banner is shown.
    if (outcome) guest_write16(work + DuelMgrWork::banner_index, static_cast<u16>(outcome + 1));
    set_title_page(work, outcome ? 5 : 4);
    fade(ctx, kNidFadeIn);
    set_state(work, kMatchTable);
  }
}

// Waits for the fade in, plays the title in, then holds the title. If there is a banner it plays
// kind 1 and then kind 2, after which the state moves on to waiting for confirm.
void show_match_table(SwapCtx* ctx, u32 work, u32 sub) {
  if (sub == 0) {
    if (!fade_done(ctx)) return;
    call_set_title_bar_state(ctx, 1);
    set_sub(work, 1);
  } else if (sub == 1) {
    if (!call_title_bar_done(ctx)) return;
    call_set_title_bar_state(ctx, 2);
    if (banner_index(work) == -1) return set_sub(work, 3);
    call_start_banner(ctx, 1);
    set_sub(work, 2);
  } else if (sub == 2) {
    if (!call_is_banner_finished(ctx)) return;
    call_start_banner(ctx, 2);
    set_sub(work, 3);
  } else if (sub == 3) {
    set_state(work, kMatchWait);
  }
}

void wait_match_confirm(SwapCtx* ctx, u32 work) {
  if (!confirm_pressed(ctx)) return;
  const u32 outcome = call_get_duel_outcome(ctx);
  const u8 question = mode_byte(ctx, DuelMode::question);
  // Outcome 0 never asks. Question byte 2 always asks, and byte 1 asks for every nonzero outcome
  // except 1.
  const bool ask = outcome != 0 && (question == 2 || (question == 1 && outcome != 1));
  if (ask) call_create_question_window(ctx, 1);
  game_nid(ctx, kNidSound, ask ? kSoundAsk : kSoundConfirm);
  set_state(work, kMatchLeave);
}

// Sub 1 and sub 2 share the final test. Because sub is read once, a call that sees both the banner
// and the title finished hides the banner and leaves the table in the same frame.
void leave_match_table(SwapCtx* ctx, u32 work, u32 sub) {
  if (sub == 0) {
    call_set_title_bar_state(ctx, 3);
    call_start_banner(ctx, 3);
    return set_sub(work, 1);
  }
  if (sub == 1 && call_is_banner_finished(ctx)) {
    call_start_banner(ctx, 0);
    set_sub(work, 2);
  }
  if ((sub == 1 || sub == 2) && call_title_bar_done(ctx)) {
    call_set_title_bar_state(ctx, 0);
    call_start_banner(ctx, 0);
    fade(ctx, kNidFadeOut);
    game_nid(ctx, kNidLeaving, kLeavingCode);
    set_state(work, kFadingOut);
  }
}

// The again flag is read before kFree releases the record. Reading it afterwards would touch freed
// memory. The return value is 2 when a duel again was requested and 1 otherwise.
u32 finish_screen(SwapCtx* ctx, u32 work) {
  const bool again = guest_read8(work + DuelMgrWork::question_kind) & kDuelAgain;
  if ((guest_read8(work + DuelMgrWork::session) & kSessionOpen) && wireless_session(ctx))
    game_nid(ctx, kNidSessionMode, 1);
  game_rel(ctx, kFree);
  return again ? 2 : 1;
}

// Returns 0 while the screen runs, and 1 or 2 from finish_screen once the state reaches kDone.
u32 duel_mgr_update(SwapCtx* ctx) {
  const u32 work = duel_mgr_work();
  if (!work) return 0;
  // An open window suspends the states: nothing below runs until poll_question clears the kind.
  if (guest_read8(work + DuelMgrWork::question_kind) & kQuestionKindMask) {
    poll_question(ctx, work);
    return 0;
  }
  const u32 sub = guest_read16(work + DuelMgrWork::sub_state);
  switch (duel_mgr_state(work)) {
    case kWaitArchive:
      // duel_mgr_get_resource loads from the archive buffer, so measuring the entries and the
      // first animations wait for the load.
      if (!archive_ready(work)) break;
      game_nid(ctx, kNidScreenReady);
      game_rel(ctx, kMeasureEntryWidths);
      fade(ctx, kNidFadeIn);
      call_set_title_bar_state(ctx, 0);
      set_state(work, kFadingIn);
      break;
    case kFadingIn:
      if (!fade_done(ctx)) break;
      call_set_title_bar_state(ctx, 1);
      set_state(work, kTitleIn);
      break;
    case kTitleIn:
      if (!call_title_bar_done(ctx)) break;
      call_set_title_bar_state(ctx, 2);
      set_state(work, kPages);
      break;
    // Both states go through the module offsets, so whatever is registered there handles the
    // frame.
    case kPages: game_rel(ctx, kHandlePageInput); break;
    case kSliding: game_rel(ctx, kUpdateSlide); break;
    case kLeavingPages: leave_pages(ctx, work, sub); break;
    case kMatchTable: show_match_table(ctx, work, sub); break;
    case kMatchWait: wait_match_confirm(ctx, work); break;
    case kMatchLeave: leave_match_table(ctx, work, sub); break;
    case kFadingOut:
      if (fade_done(ctx)) set_state(work, kDone);
      break;
    case kDone: return finish_screen(ctx, work);
    default: break;
  }
  return 0;
}

// --- natives ---

// Runs fn with the record, or does nothing when there is none.
template <class Fn>
void with_work(Fn fn) {
  if (const u32 work = duel_mgr_work()) fn(work);
}

void native_finish(SwapCtx* ctx) {
  // kFinishResult is called first, and its result is the base of the optional 8-byte copy. The
  // four words are then tested in kFinishWords order.
  const u32 r = game_rel(ctx, kFinishResult);
  if (guest_read32(kFinishWords[0])) game_rel(ctx, kFinishStep, 10);
  if (guest_read32(kFinishWords[1])) game_nid(ctx, kNidFinishA);
  if (guest_read32(kFinishWords[2])) game_rel(ctx, kFinishStep, 8);
  if (guest_read32(kFinishWords[3])) {
    game_nid(ctx, kNidFinishB);
    game_rel(ctx, kFinishStep, 9);
  }
  if (wireless_session(ctx)) game_nid(ctx, kNidSessionEnd);
  if (mode_byte(ctx, DuelMode::kind) == kFinishCopyMode) guest_copy(r + kFinishCopyTarget, kFinishCopy, 8);
  game_nid(ctx, kNidFinishC);
  // Returns the last finish call's result to the game.
  swap_ret(ctx, game_nid(ctx, kNidFinishD));
}

void native_start(SwapCtx* ctx) { duel_mgr_start(ctx); }
void native_update(SwapCtx* ctx) { swap_ret(ctx, duel_mgr_update(ctx)); }
void native_free(SwapCtx* ctx) { duel_mgr_free(ctx); }
// Natives that take arguments read them before checking for a record. Without a record they do
// nothing and return nothing.
void native_set_title_bar_state(SwapCtx* ctx) {
  const u32 s = swap_arg(ctx, 0);
  with_work([&](u32 work) { duel_mgr_set_title_bar_state(ctx, work, s); });
}
void native_title_bar_done(SwapCtx* ctx) { swap_ret(ctx, title_bar_done(ctx) ? 1 : 0); }
void native_start_banner(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0);
  with_work([&](u32 work) { duel_mgr_start_banner(ctx, work, kind); });
}
void native_is_banner_finished(SwapCtx* ctx) {
  const u32 work = duel_mgr_work();
  // With no record this reports finished, so callers waiting on a banner go on.
  swap_ret(ctx, !work || duel_mgr_is_banner_finished(ctx, work) ? 1 : 0);
}
void native_get_duel_outcome(SwapCtx* ctx) { swap_ret(ctx, duel_mgr_get_duel_outcome(ctx)); }
void native_handle_page_input(SwapCtx* ctx) {
  with_work([&](u32 work) { duel_mgr_handle_page_input(ctx, work); });
}
void native_update_slide(SwapCtx* ctx) {
  with_work([&](u32 work) { duel_mgr_update_slide(ctx, work); });
}
void native_measure_entry_widths(SwapCtx* ctx) {
  with_work([&](u32 work) { duel_mgr_measure_entry_widths(ctx, work); });
}
void native_create_question_window(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0);
  with_work([&](u32 work) { duel_mgr_create_question_window(ctx, work, kind); });
}
void native_send_network_step(SwapCtx* ctx) {
  const u32 a = swap_arg(ctx, 0), b = swap_arg(ctx, 1);
  swap_ret(ctx, duel_mgr_send_network_step(ctx, a, b));
}
void native_load_archive(SwapCtx* ctx) {
  with_work([&](u32 work) { duel_mgr_load_archive(ctx, work); });
}
// The first argument is the buffer passed to the read, and the second is the read's result. The
// archive is registered only for a positive result, but the loading flag is cleared either way.
void native_on_archive_loaded(SwapCtx* ctx) {
  const u32 buffer = swap_arg(ctx, 0);
  const s32 result = static_cast<s32>(swap_arg(ctx, 1));
  if (result > 0) game_nid(ctx, kNidRegisterArchive, 0, buffer);
  with_work([&](u32 work) { set_bits8(work + DuelMgrWork::session, kArchiveLoading, 0); });
  swap_ret(ctx, result > 0 ? 1 : 0);
}
void native_get_resource(SwapCtx* ctx) { swap_ret(ctx, duel_mgr_get_resource(ctx, swap_arg(ctx, 0))); }

// Lists the memory the drawing may write, plus the record's resource cache, which
// duel_mgr_get_resource fills.
void duel_mgr_screen_writes(SwapCtx* ctx, SwapRanges* ranges) {
  duel_screen_common_writes(ctx, ranges);
  if (const u32 work = duel_mgr_work()) ranges->add(work + DuelMgrWork::resources, 4 * DuelMgrWork::resource_count);
}

void swaps_init_duel_mgr() {
  duel_mgr_register("libduel_mgr.Finish", 0x9E8, native_finish, false);
  duel_mgr_register("libduel_mgr.Start", 0xBB34, native_start, false);
  duel_mgr_register("libduel_mgr.Update", 0xC01C, native_update, false);
  duel_mgr_register("libduel_mgr.Free", kFree, native_free, false);
  duel_mgr_register("libduel_mgr.SetTitleBarState", kSetTitleBarState, native_set_title_bar_state, false);
  duel_mgr_register("libduel_mgr.TitleBarAnimationDone", kTitleBarAnimationDone, native_title_bar_done, false);
  duel_mgr_register("libduel_mgr.StartBanner", kStartBanner, native_start_banner, false);
  duel_mgr_register("libduel_mgr.IsBannerFinished", kIsBannerFinished, native_is_banner_finished, false);
  duel_mgr_register("libduel_mgr.GetDuelOutcome", kDuelMgrGetDuelOutcome, native_get_duel_outcome, false);
  duel_mgr_register("libduel_mgr.HandlePageInput", kHandlePageInput, native_handle_page_input, false);
  duel_mgr_register("libduel_mgr.UpdateSlide", kUpdateSlide, native_update_slide, false);
  duel_mgr_register("libduel_mgr.MeasureEntryWidths", kMeasureEntryWidths, native_measure_entry_widths, false);
  duel_mgr_register("libduel_mgr.CreateQuestionWindow", kCreateQuestionWindow, native_create_question_window, false);
  duel_mgr_register("libduel_mgr.SendNetworkStep", kSendNetworkStep, native_send_network_step, false);
  duel_mgr_register("libduel_mgr.LoadArchive", kLoadArchive, native_load_archive, false);
  duel_mgr_register("libduel_mgr.OnArchiveLoaded", kOnArchiveLoaded, native_on_archive_loaded, false);
  // GetResource is the only registration with a collector, since it is the one that writes the
  // cache slots.
  duel_mgr_register("libduel_mgr.GetResource", 0xDA20, native_get_resource, true);
}
HM_STARTUP(swaps_init_duel_mgr);

}  // namespace

// --- shared with the drawing ---

void duel_swap_register(const char* module, const char* name, u32 offset, SwapNative native, u8 verify,
                        SwapCollector collector) {
  // Value-initialised, so fields not set here start zeroed.
  SwapRecord r{};
  r.name = name;
  r.module = module;
  r.offset = offset;
  r.native = native;
  r.verify = verify;
  r.collector = collector;
  swap_register(r);
}

void duel_mgr_register(const char* name, u32 offset, SwapNative native, bool collected) {
  // Every registration from this screen uses the module name and verify value 0. Only the
  // collected ones get duel_mgr_screen_writes.
  duel_swap_register(kDuelMgrModule, name, offset, native, 0, collected ? duel_mgr_screen_writes : nullptr);
}

// Loads each resource from the archive on first use and caches its handle in the record. Without a
// record, or for an index at or beyond resource_count, it returns 0. A zero handle is stored but
// never counts as cached, so the load is retried on the next call.
u32 duel_mgr_get_resource(SwapCtx* ctx, u32 index) {
  const u32 work = duel_mgr_work();
  if (!work || index >= DuelMgrWork::resource_count) return 0;
  const u32 slot = work + DuelMgrWork::resources + 4 * index;
  if (const u32 cached = guest_read32(slot)) return cached;
  const u32 handle = game_nid(ctx, kNidLoadResource, guest_read32(work + DuelMgrWork::archive),
                              guest_read32(swap_mod(ctx, DuelMgrData::resource_ids) + 4 * index));
  guest_write32(slot, handle);
  return handle;
}

u32 duel_mgr_get_duel_outcome(SwapCtx*) {
  const u32 work = duel_mgr_work();
  if (!work) return 0;
  const u32 stats = stats_base(work);
  const u32 duels = guest_read16(stats + DuelStats::duel_count);
  // A single duel returns the 16-bit word that lies duels entries past the count.
  if (guest_read32(stats + DuelStats::kind) == kSingleDuel) return guest_read16(stats + DuelStats::duel_count + 2 * duels);
  auto result = [&](u32 d) { return guest_read16(stats + DuelStats::results + 2 * d); };
  if (duels == 3) {
    s32 score = 0;
    // Result 1 scores +1 and result 2 scores -1. For example, results 1, 2, 1 give a score of 1,
    // so the outcome is 1; results 1, 2, 0 give 0, so the outcome is 3.
    for (u32 d = 0; d < 3; ++d) score += result(d) == 1 ? 1 : result(d) == 2 ? -1 : 0;
    return score > 0 ? 1 : score == 0 ? 3 : 2;
  }
  if (duels == 2) {
    if (result(0) == 1 && result(1) == 1) return 1;
    if (result(0) == 2 && result(1) == 2) return 2;
  }
  // A split of two duels, and any count other than 2 or 3, gives outcome 0.
  return 0;
}

// Sums the row heights from entry first to the end of the page. A first at or past the count gives
// 0.
u32 duel_mgr_rows_from(u32 page_rec, u32 first) {
  const u32 heights = guest_read32(page_rec + DuelMgrWork::page_heights);
  const u32 count = guest_read16(page_rec + DuelMgrWork::page_count);
  u32 rows = 0;
  for (u32 j = first; j < count; ++j) rows += guest_read16(heights + 2 * j);
  return rows;
}

// Page q shows category q - 1, and page 0 is always a stop. For example, from page 0 stepping
// forward with category 0 at zero and category 1 positive returns page 2.
u32 duel_mgr_page_search(u32 work, u32 p, u32 step) {
  for (u32 k = 1; k <= 3; ++k) {
    const u32 q = (p + step * k) & 3;
    if (q == 0 || duel_mgr_category(work, q - 1) > 0) return q;
  }
  return p;
}

// The game reads an animation's range into two words: a range end above 0
// and a current frame from end - 1 on mean the animation is done.
bool duel_mgr_animation_done(SwapCtx* ctx, u32 handle) {
  // Handle 0 is never done. The scratch is zeroed, so a range the game leaves unwritten reads as
  // end 0, also not done. For example, an end of 17 is done from frame 16 on.
  if (!handle) return false;
  GuestScratch range(ctx, 8);
  guest_zero(range.addr, 8);
  game_nid(ctx, kNidAnimRange, handle, range.addr, range.addr + 4);
  const s32 end = guest_read_s32(range.addr + 4);
  if (end <= 0) return false;
  return static_cast<s32>(game_nid(ctx, kNidAnimFrame, handle)) >= guest_sub(end, 1);
}

void duel_screen_common_writes(SwapCtx* ctx, SwapRanges* ranges) {
  const u32 list_len = guest_read32(0x08903E78), list = guest_read32(0x08903E88);
  // The list is added only when its pointer is set and its length lies between 1 and 0x200000.
  if (list && list_len >= 1 && list_len <= 0x200000) ranges->add(list, list_len);
  ranges->add(0x08903E70, 224);
  if (const u32 texts = guest_read32(0x088ED190)) ranges->add(texts + 0x50C10, 80);
  ranges->add(0x08BF0CCC, 32);
  ranges->add(game_nid(ctx, kNidSystem), 16);
}
