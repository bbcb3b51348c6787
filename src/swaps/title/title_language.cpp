// The language selection screen (its list, cursor and flags), the header of a
// tabbed panel, the duel set-up against a random opponent and the main menu's
// name step, which switches the text entry to inline typing around the game's
// own name-entry step.
#include "host/text_input.h"
#include "swaps/title/title_data.h"
#include "swaps/title/title_name_entry.h"

namespace {

using S = TitleScreenState;

// Module functions.
constexpr u32 kRequestScreen16 = 0x4B50, kInitList = 0x4E60, kResetList = 0x55C0, kSlotLoad = 0x64DC,
              kSlotQuery = 0x65F4, kSlotSetRange = 0x6568, kListUpdate = 0x4FAC, kApplyLanguage = 0x40B4,
              kSwitchScreen = 0x2700, kLoadMenuArchives = 0x3EF0, kSlotDraw = 0x662C, kDrawMenuArrow = 0x66BC,
              kDrawLanguageCursor = 0xB2AC, kDrawList = 0x56B8, kSetupDrawState = 0x5D70,
              kCurrentLogoResource = 0x40D4, kLogoName = 0x40F4, kItemColor = 0x5D0C, kCentredTextPlacement = 0x6C24,
              kDrawTextLine = 0x1E2E4, kDrawSpritePlain = 0x41A0, kDrawMessageText = 0x6D8C, kPushScene13 = 0x5E84,
              kGameNameStep = 0xC880, kNameStepDone = 0xBADC;

// Imports.
constexpr u32 kNidPad = 0xF5E3080C, kNidButtonMask = 0x8171F765, kNidSetLanguage = 0x1F710553,
              kNidReloadTexts = 0x5836AFF1, kNidLoading = 0x13A4081A, kNidLoadsDone = 0x4E3BEA66,
              kNidFlagLook = 0x1F190478, kNidArchiveEntry = 0xC6C15111, kNidTexture = 0x9EA6989A,
              kNidTextureRect = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidTextSize = 0x942B03D0,
              kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989, kNidDuelSetup = 0x88B6C7F0,
              kNidRandom = 0x60054052, kNidDuelStart = 0xF11F0D9A;

constexpr u32 kList = title_list;
constexpr u32 kListAction = kList + TitleList::action;
// Pins the action byte's guest address, so a change to TitleList's layout or to where title_list
// lives stops the build instead of silently moving the byte that the step handler polls.
static_assert(kListAction == 0x09B2A01C);
// Offset 774 is 0x306 into the panel set, the byte that tab_text_id reads to pick a tab's text
// range; the panel-set init in title_lists writes the halfword at this same offset.
constexpr u32 kPanelTabByte = TitlePanelSet::addr + 774;
static_assert(kPanelTabByte == 0x09B29F3E);
// Five languages; screen 40 is the first-start screen, where leave applies the choice directly
// instead of switching back to screen 9.
constexpr u32 kLanguageItems = 5, kFirstStartScreen = 40;
// The up bit 0x10 and the down bit 0x40 of the pad's pressed word, the same bits the list moves
// its cursor by.
constexpr u32 kPadUpDown = 0x50;
// The action byte keeps its kind in the top two bits and a frame counter in the low six; kind 0x40
// is a confirm.
constexpr u8 kActionBits = 0xC0, kActionConfirm = 0x40;
constexpr u8 kConfirmFrames = 30;
// Matches the list update's return code for a cancelled list.
constexpr s32 kListCancelled = -2;

u16 step() { return title_state16(S::step); }
// Writes step and last_step together, so a step chosen here counts as settled for this frame.
void set_step(u32 v) {
  title_set_state16(S::step, v);
  title_set_state16(S::last_step, v);
}
// Closes a frame by copying step into last_step; every path of the step handler ends with this,
// with set_step or with fade_out.
void end_frame() { title_set_state16(S::last_step, title_state16(S::step)); }

// --- entering ---

void title_enter_language_select(SwapCtx* ctx) {
  // Asks for screen 16 with the module's shared no-request and next-value arguments before the
  // list is built.
  game_rel(ctx, kRequestScreen16, 0, kTitleNoRequest, kTitleNextValue);
  game_rel(ctx, kInitList, kList);
  // Cancel action 4 is the list's ignored-cancel value, so on the first-start screen the pad's
  // cancel does nothing; elsewhere cancel action 0 makes the list report a cancel (-2).
  const u8 cancel = title_state16(S::screen) == kFirstStartScreen ? 4 : 0;
  // Seven bytes written from offset 2: the cancel value lands at offset 6 and kLanguageItems at
  // offset 8.
  const u8 head[] = {0, 3, 0, 0, cancel, 0, kLanguageItems};
  for (u32 i = 0; i < sizeof head; ++i) guest_write8(kList + 2 + i, head[i]);
  game_rel(ctx, kResetList, kList, 4, 1);
  guest_write8(kList + TitleList::colour, 7);
  const u16 box[] = {140, 128, 200, 26};
  for (u32 i = 0; i < 4; ++i) guest_write16(kList + TitleList::x + 2 * i, box[i]);
  // With the mark on, colour_index draws the marked item in colour 1 and every other row in colour
  // 7.
  guest_write8(kList + TitleList::marked_colour, 1);
  guest_write8(kList + TitleList::mark, 1);
  guest_write8(kList + TitleList::highlight, 0);
  // title_language is 1-based with 0 for none: language 3 gives choice 3 and puts the mark and the
  // cursor on item 2; language 0 marks item 0 and leaves the cursor where the list reset put it.
  const u32 language = guest_read32(title_language);
  guest_write8(title_language_choice, static_cast<u8>(language));
  guest_write8(kList + TitleList::marked, static_cast<u8>(language ? language - 1 : 0));
  if (language) guest_write8(kList + TitleList::cursor, static_cast<u8>(language - 1));
  guest_write8(kList + 0x56, 1);
  // All option bits set, which includes wrap-around at the ends and repeat on a held direction.
  guest_write8(kList + TitleList::options, 255);
  // The list calls this function for each row, which draws the language's text and its flag.
  guest_write32(kList + TitleList::row_function, swap_mod(ctx, kTitleDrawLanguageRow));
  game_rel(ctx, kSlotLoad, 5, 2, 0, 480);
  game_rel(ctx, kSlotLoad, 6, 2, 0, 480);
  // Slot 13 is loaded with 16 where slots 5 and 6 get 480, and query_opening treats its frame 16
  // as the end of the opening; only slot 13's load result is returned.
  swap_ret(ctx, game_rel(ctx, kSlotLoad, 13, 2, 0, 16));
}

// --- one frame of the screen ---

void fade_out(SwapCtx* ctx) {
  // Asks for screen 5 and parks the screen in step 4, where dispatch only closes the frame while
  // the draw routine still draws the screen.
  game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, 5);
  set_step(4);
}

// With input false the list runs in mode 0, which leaves a waiting list unactivated; an already
// active list still reads the pad.
void run_list(SwapCtx* ctx, bool input) {
  const s32 r = static_cast<s32>(game_rel(ctx, kListUpdate, kList, input ? 1 : 0));
  // A result of 0 to 4 is the picked item; the choice is stored 1-based, so item 2 becomes choice
  // 3, and step 3 then waits on the confirm animation.
  if (r >= 0 && r < static_cast<s32>(kLanguageItems)) {
    // Clears the frame counter but keeps the action kind, so the confirm animation counts from
    // frame 0.
    guest_write8(kListAction, guest_read8(kListAction) & kActionBits);
    guest_write8(kList + TitleList::marked, static_cast<u8>(r));
    guest_write8(title_language_choice, static_cast<u8>(r + 1));
    set_step(3);
    return;
  }
  // A cancel fades out with the stored choice unchanged; any other result only closes the frame.
  if (r == kListCancelled) return fade_out(ctx);
  end_frame();
}

// Slot 13's opening animation: at frame 16 it loops and input starts.
void query_opening(SwapCtx* ctx) {
  const s32 v = static_cast<s32>(game_rel(ctx, kSlotQuery, 13));
  bool input = v > 16;
  // At slot 13's frame 16 the slot is set to run frames 17 to 96 and the step goes from 1 to 2, so
  // the list takes input from this same frame on.
  if (v == 16) {
    game_rel(ctx, kSlotSetRange, 13, 2, 17, 96);
    title_set_state16(S::step, step() + 1);
    input = true;
  }
  run_list(ctx, input);
}

void leave(SwapCtx* ctx) {
  const u32 language = guest_read32(title_language);
  const u8 choice = guest_read8(title_language_choice);
  // On the first-start screen the language is applied directly: the module call with language + 3,
  // the import with the 1-based choice, draw mode 0, and screen and step reset to 0.
  if (title_state16(S::screen) == kFirstStartScreen) {
    game_rel(ctx, kApplyLanguage, language + 3);
    game_nid(ctx, kNidSetLanguage, choice);
    guest_write16(title_draw_mode, 0);
    title_set_state16(S::screen, 0);
    title_set_state16(S::step, 0);
  } else if (choice == language) {
    game_rel(ctx, kSwitchScreen, 9, 10);
  } else {
    // A new language reloads the menu archives and texts and turns the loading indicator on;
    // wait_archives runs once the step reaches 7.
    game_rel(ctx, kLoadMenuArchives, 1);
    game_nid(ctx, kNidReloadTexts);
    title_set_state16(S::step, 6);
    game_nid(ctx, kNidLoading, 1);
  }
  end_frame();
}

void wait_archives(SwapCtx* ctx) {
  // When the loads finish, the indicator goes off and the screen switches back to 9.
  if (game_nid(ctx, kNidLoadsDone)) {
    game_nid(ctx, kNidLoading, 0);
    game_rel(ctx, kSwitchScreen, 9, 10);
  }
  end_frame();
}

// The second dispatch fades out of step 3 at once; the first waits while a
// list action is still shown.
void dispatch(SwapCtx* ctx, u16 s, bool second) {
  switch (s) {
    case 1: return query_opening(ctx);
    case 2: return run_list(ctx, true);
    case 3:
      // Step 3 after a pick waits while any action kind is still set; the confirm path clears the
      // byte once 30 frames have passed.
      if (!second && (guest_read8(kListAction) & kActionBits)) return end_frame();
      return fade_out(ctx);
    case 5: return leave(ctx);
    case 7: return wait_archives(ctx);
    default: return end_frame();
  }
}

// A fresh confirm on the list: up, down or cancel on the pad cuts its
// animation short.
bool pad_cuts_confirm(SwapCtx* ctx) {
  // The pressed word sits at offset 4 of the pad record; button mask 1 is the same cancel mask the
  // list itself reads.
  const u32 pressed = guest_read32(game_nid(ctx, kNidPad) + 4);
  if (pressed & kPadUpDown) return true;
  return (pressed & game_nid(ctx, kNidButtonMask, 1) & 0xFFFF) != 0;
}

void title_language_select_step(SwapCtx* ctx) {
  const u8 act = guest_read8(kListAction);
  const u16 s = step();
  // A confirm older than 30 frames is cleared and the step is run as a second dispatch, so step 3
  // fades out at once. Inside the 30 frames, step 3 and the other unlisted steps only close the
  // frame; step 2 runs the list either way and clears the action first when the pad cuts it.
  const bool confirmed = (act & kActionBits) == kActionConfirm;
  if (!confirmed) return dispatch(ctx, s, false);
  if ((act & 0x3F) > kConfirmFrames) {
    guest_write8(kListAction, 0);
    return dispatch(ctx, s, true);
  }
  switch (s) {
    case 1: return query_opening(ctx);
    case 5: return leave(ctx);
    case 7: return wait_archives(ctx);
    case 2:
      if (!pad_cuts_confirm(ctx)) return dispatch(ctx, s, false);
      guest_write8(kListAction, 0);
      return dispatch(ctx, s, true);
    default: return end_frame();
  }
}

// --- drawing ---

struct Cell {
  u32 u, v, w, h;
};
// Four halfwords from the module's data at offset: u, v, width and height.
Cell read_cell(SwapCtx* ctx, u32 offset) {
  const u32 at = swap_mod(ctx, offset);
  return {guest_read16(at), guest_read16(at + 2), guest_read16(at + 4), guest_read16(at + 6)};
}

// A cell of the logo resource's image `name` drawn at (x, y).
u32 draw_logo_cell(SwapCtx* ctx, u32 cursor, u32 name, const Cell& c, u32 x, u32 y) {
  // Draw state mode 1, then the named image from the current logo archive; the texture rect uses
  // the cell's own size for both source and drawn size, so the cell is drawn unscaled.
  cursor = game_rel(ctx, kSetupDrawState, cursor, 1);
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  const u32 image = game_nid(ctx, kNidArchiveEntry, archive, game_rel(ctx, kLogoName, name));
  cursor = game_nid(ctx, kNidTexture, cursor, image);
  cursor = game_nid(ctx, kNidTextureRect, cursor, c.w, c.h, c.w, c.h);
  return game_nid(ctx, kNidSprite, cursor, x, y, 0, c.u, c.v, 0, 0);
}

// An answer above 1 from the flag-look import selects item 0's second look.
bool second_flag_look(SwapCtx* ctx) { return game_nid(ctx, kNidFlagLook) > 1; }

// The marker over the language in use: items 2 to 4 on the second row.
void title_draw_language_cursor(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  Cell c = read_cell(ctx, TitleImage::language_marker);
  const bool second_look = second_flag_look(ctx);
  const u8 m = guest_read8(kList + TitleList::marked);
  // Items 2 to 4 use columns 0 to 2 of the second row, item 1 uses column 2 of the first row, and
  // item 0 uses column 0 or 1. For marked item 3, u moves by one width and v by one height.
  if (m >= 2 && m <= 4) {
    c.u += (m - 2) * c.w;
    c.v += c.h;
  } else if (m == 1) {
    c.u += 2 * c.w;
  } else if (m == 0 && second_look) {
    c.u += c.w;
  }
  swap_ret(ctx, draw_logo_cell(ctx, cursor, 35, c, 198, 53));
}

// Item k's flag is strip position k + 1; item 0 has two looks.
u32 draw_language_flag(SwapCtx* ctx, u32 cursor, u32 k, u32 x, u32 y) {
  Cell c = read_cell(ctx, TitleImage::language_flags);
  const bool second_look = second_flag_look(ctx);
  // Cells sit w + 1 apart: item 2 starts at u + 3(w + 1), and strip positions 0 and 1 hold item
  // 0's two looks.
  if (k >= 1 && k <= 4)
    c.u += (k + 1) * (c.w + 1);
  else if (k == 0 && second_look)
    c.u += c.w + 1;
  return draw_logo_cell(ctx, cursor, 36, c, x, y);
}

void title_draw_language_flag(SwapCtx* ctx) {
  swap_ret(ctx, draw_language_flag(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1), swap_arg(ctx, 2), swap_arg(ctx, 3)));
}

// Items 1 and 2 trade text ids (56 and 55); an index past the table falls back to k + 54.
u32 language_text_id(u32 k) {
  constexpr u32 ids[kLanguageItems] = {54, 56, 55, 57, 58};
  return k < kLanguageItems ? ids[k] : k + 54;
}

void title_draw_language_row(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), item = swap_arg(ctx, 1), k = item & 0xFFFF, x = swap_arg(ctx, 2),
            y = swap_arg(ctx, 3), width = swap_arg(ctx, 4);
  // 576 bytes of guest scratch; the words from 64 up are zeroed, and the placement call writes its
  // x, y and width results at 52, 56 and 60.
  GuestScratch frame(ctx, 576);
  for (u32 i = 64; i < 576; i += 4) guest_write32(frame.addr + i, 0);
  const u32 out_x = frame.addr + 52, out_y = frame.addr + 56, out_w = frame.addr + 60;
  // The row text takes the list's item colour, size 15 and mode 1, and is centred over the row's x
  // and width.
  const u32 colour = game_rel(ctx, kItemColor, kList, item);
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextColour, colour);
  game_nid(ctx, kNidTextMode, 1);
  game_rel(ctx, kCentredTextPlacement, x, width, 0, language_text_id(k), out_x, out_y, out_w);
  // The placement's y, width and x feed the text line, drawn 4 below the row's top; the flag then
  // follows at x + 16 on the returned cursor.
  const u32 p = game_rel(ctx, kDrawTextLine, cursor, guest_read32(out_y), y + 4, guest_read32(out_w),
                         guest_read32(out_x));
  swap_ret(ctx, draw_language_flag(ctx, p, k, x + 16, y + 4));
}

void title_draw_language_select(SwapCtx* ctx) {
  u32 cursor = swap_arg(ctx, 0);
  const u16 s = step();
  // Past step 4 the screen draws nothing and returns the cursor unchanged.
  if (s > 4) return swap_ret(ctx, cursor);
  // Back to front: slot 6, then slot 5, then from step 1 on slot 13 and the arrow; the language
  // marker and the list come last, on top.
  cursor = game_rel(ctx, kSlotDraw, cursor, 6);
  cursor = game_rel(ctx, kSlotDraw, cursor, 5);
  if (s > 0) {
    cursor = game_rel(ctx, kSlotDraw, cursor, 13);
    cursor = game_rel(ctx, kDrawMenuArrow, cursor);
  }
  cursor = game_rel(ctx, kDrawLanguageCursor, cursor, guest_read8(kList + TitleList::cursor));
  swap_ret(ctx, game_rel(ctx, kDrawList, cursor, kList));
}

// --- the tab header ---

u32 tab_text_id(u32 id) {
  // The tab byte shifts the text id: tab 1 turns id 5 into 31, and any value past 2 leaves the id
  // as it is.
  switch (guest_read8(kPanelTabByte)) {
    case 0: return id + 16;
    case 1: return id + 26;
    case 2: return id + 33;
    default: return id;
  }
}

void title_draw_tab_header(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), id = swap_arg(ctx, 1) & 0xFFFF, x = swap_arg(ctx, 2), y = swap_arg(ctx, 3);
  const u32 text = tab_text_id(id);
  // Sprite 61 of image set 1, one right and one up, then the header text in opaque black at size
  // 13, 21 right of x and 218 wide.
  const u32 p = game_rel(ctx, kDrawSpritePlain, cursor, 1, 61, x + 1, y - 1);
  game_nid(ctx, kNidTextSize, 13, 13);
  game_nid(ctx, kNidTextColour, 0xFF000000u);
  game_nid(ctx, kNidTextMode, 1);
  swap_ret(ctx, game_rel(ctx, kDrawMessageText, p, x + 21, y + 1, 218, 0, text, 2));
}

// --- a duel against a random opponent ---

struct DuelSetup {
  static constexpr u32 seed = 0x110, coin = 0x114, mode = 0x118, one = 0x11A, rounds = 0x11C, zero = 0x11E,
                       first = 0x120, second = 0x2AC;
  static constexpr u32 character = 0, is_six = 2, value = 4;
};
constexpr u32 kDuelCharacters = 7;

void write_player(u32 at, u32 character, u32 value) {
  guest_write16(at + DuelSetup::character, static_cast<u16>(character));
  // Character 6 is flagged by comparing only its low halfword.
  guest_write16(at + DuelSetup::is_six, (character & 0xFFFF) == 6 ? 1 : 0);
  guest_write16(at + DuelSetup::value, static_cast<u16>(value));
}

void title_start_random_duel(SwapCtx* ctx) {
  const u32 r = game_nid(ctx, kNidDuelSetup);
  // The record's fixed fields come first, then three random draws in this order: the seed, a coin
  // from the low bit, and rounds 1 or 3 from the next draw's low bit.
  guest_write16(r + DuelSetup::zero, 0);
  guest_write16(r + DuelSetup::mode, 0x0105);
  guest_write8(r + DuelSetup::one, 1);
  guest_write32(r + DuelSetup::seed, game_nid(ctx, kNidRandom));
  guest_write32(r + DuelSetup::coin, game_nid(ctx, kNidRandom) & 1);
  u32 ids[kDuelCharacters], values[kDuelCharacters];
  for (u32 i = 0; i < kDuelCharacters; ++i) {
    // The module's seven character ids and their paired values are copied together, so the shuffle
    // keeps each pair matched.
    ids[i] = guest_read32(swap_mod(ctx, TitleImage::duel_characters + 4 * i));
    values[i] = guest_read32(swap_mod(ctx, TitleImage::duel_values + 4 * i));
  }
  guest_write8(r + DuelSetup::rounds, (game_nid(ctx, kNidRandom) & 1) ? 1 : 3);
  // Each character swaps places with any other one.
  for (u32 i = 0; i < kDuelCharacters; ++i) {
    // k runs from 0 to 5 and j skips i, so each step swaps with a different position: at i = 3, k
    // = 3 gives j = 4 and k = 2 gives j = 2.
    const u32 k = game_nid(ctx, kNidRandom) % (kDuelCharacters - 1);
    const u32 j = k < i ? k : k + 1;
    std::swap(ids[i], ids[j]);
    std::swap(values[i], values[j]);
  }
  // Only the first two shuffled positions become the players, so the two players come from
  // different table entries.
  write_player(r + DuelSetup::first, ids[0], values[0]);
  write_player(r + DuelSetup::second, ids[1], values[1]);
  game_nid(ctx, kNidDuelStart, r);
  // Hands the record to the duel-start import and returns the module's scene-13 push made with 6.
  swap_ret(ctx, game_rel(ctx, kPushScene13, 6));
}

// --- the main menu's name step ---

// A text entry the game's name step opens is typed inline into the game screen.
void title_main_menu_name_step(SwapCtx* ctx) {
  // Runs only on substep 0; the inline switch brackets the game's step, so an entry it opens is
  // typed into the screen while entries opened elsewhere keep the normal input.
  if (title_state16(S::substep) != 0) return;
  text_input_set_inline(true);
  game_rel(ctx, kGameNameStep);
  text_input_set_inline(false);
}

void title_main_menu_name_finished(SwapCtx* ctx) {
  // Runs only in step 2 once the substep is past 2.
  if (step() != 2 || title_state16(S::substep) <= 2) return;
  std::u16string text, prompt;
  bool caret = false;
  int max_len = 0;
  // While an inline entry is active, its prompt is handed to the main menu's name entry each
  // frame.
  if (text_input_inline_state(&text, &caret, &prompt, &max_len)) main_menu_name_entry(ctx, prompt);
  // Nothing is freed until the game's done check with 4 answers nonzero; then substep 4 returns to
  // step 1, and any finish resets the substep to 0.
  if (!game_rel(ctx, kNameStepDone, 4)) return;
  title_free_name_prompt(ctx);
  if (title_state16(S::substep) == 4) title_set_state16(S::step, 1);
  title_set_state16(S::substep, 0);
}

void swaps_init_title_n() {
  // Each entry binds a module offset to its replacement; HM_STARTUP below runs this registration.
  title_register("libtitle.EnterLanguageSelect", 0xAC8C, title_enter_language_select);
  title_register("libtitle.LanguageSelectStep", 0xADE8, title_language_select_step);
  title_register("libtitle.DrawLanguageFlag", 0xB460, title_draw_language_flag);
  title_register("libtitle.DrawLanguageCursor", kDrawLanguageCursor, title_draw_language_cursor);
  title_register("libtitle.DrawLanguageRow", kTitleDrawLanguageRow, title_draw_language_row);
  title_register("libtitle.DrawLanguageSelect", 0xB0CC, title_draw_language_select);
  title_register("libtitle.DrawTabHeader", 0x8190, title_draw_tab_header);
  title_register("libtitle.StartRandomDuel", 0x5EE4, title_start_random_duel);
  title_register("libtitle.MainMenuNameStep", 0xC8F4, title_main_menu_name_step);
  title_register("libtitle.MainMenuNameFinished", 0xC984, title_main_menu_name_finished);
}
HM_STARTUP(swaps_init_title_n);

}  // namespace
