// The title module's dialogs (the save question and the quit question in the
// dialog window), the message window, the scene changes that leave the module
// and the storing of progress on the way out, sub list 3 and the rows of sub
// lists 3, 5 and 6, the row-menu reset and the deck screen entry; and the
// card-list screen: its entry, options block, per-tick step, the duel
// settings' six rows and the deck entry tables its list shows.
#include <iterator>

#include "swaps/title/title_main_menu.h"

namespace {

using S = TitleScreenState;
using W = TitleWindow;
using L = TitleList;

// Module functions.
constexpr u32 kStartScreen = 0x323C, kPushScene13 = 0x5E84, kInitWindow = 0x4C28, kRegisterWindow = 0x4BFC,
              kFirstMessageText = 0x3DD8, kRequestScreen16 = 0x4B50, kEnterListScreen = 0x358,
              kCentreAndRun = 0x4DF4, kSwitchScreen = 0x2700, kOpenDialog = 0xC034, kMessageText = 0x3E2C,
              kCurrentLogoResource = 0x40D4, kMessageRecord = 0x4174, kListUpdate = 0x4FAC, kItemColor = 0x5D0C,
              kDrawMessageText = 0x6D8C, kSlotLoad = 0x64DC, kSlotSetRange = 0x6568, kInitPanelSet = 0xCD3C,
              kNewOptionsBlock = 0x1B63C, kClearCardFlags = 0x1EB88, kOptionsKindStep = 0x1EC5C,
              kSetFadeMode = 0xDE70, kEnterOptionsKind = 0x1E84C, kOptionsKindInput = 0x1E94C,
              kFadeToBlack16 = 0x4994, kGetPhase = 0x4BF0, kUnloadHelperModule = 0x6A10,
              kFreeCardListBuffers = 0x1EBB0, kFreeOptionsBlock = 0x1B6B0, kDuelSettingsStep = 0x1EE58,
              kCardClass = 0x21844, kOptionsColumns = 0x1B868, kOptionsColumn = 0x1C53C, kOptionsRange = 0x1BD34,
              kDeckPanel = 0x12998, kDeckWindow = 0x12B00;
// Functions the replacements store: the panel window's and the card page's.
constexpr u32 kPanelWindowFunction = 0xF400, kCardPageFunction = 0x1F858;

// Imports.
constexpr u32 kNidBackgroundOff = 0xC2E59A21, kNidBusyLoads = 0x13A4081A, kNidSceneReset = 0xF1BC43DB,
              kNidPushScene = 0x551A8EF2, kNidProgressWord = 0xF6213DFA, kNidProgressSlot = 0x4F570B2C,
              kNidStoreProgress = 0x91517142, kNidStoreOrigin = 0xDF779CF3, kNidFormatNumber = 0xE50B9594,
              kNidSound = 0x2AE3C0AD, kNidDialogAnswer = 0x39ADDA9F, kNidCloseDialog = 0xB0F320E6,
              kNidPad = 0xF5E3080C, kNidChoiceSound = 0x6367AE39, kNidSystemDialog = 0x6FFA2A28,
              kNidSystemDialogBusy = 0x778817A2, kNidArchiveEntry = 0xC6C15111, kNidText = 0xE58C0FDC,
              kNidTextWidth = 0x66F8E113, kNidMenuReset = 0x5DF04F49, kNidUnlockedModes = 0xD09C2502,
              kNidFontSize = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989,
              kNidOptionsValue = 0x1460C6FD, kNidPlayerRecord = 0x88B6C7F0, kNidLeaveHelper = 0xB80F59AD;
constexpr u32 kNidCardRecord = 0x8A5C1959, kNidDeckExists = 0x3CD5EF4C, kNidFillDeck = 0x85A292D7,
              kNidCurrentDeck = 0xCD6A6481, kNidSavedDeck = 0xB6E8E7AE, kNidCharacterDecks = 0xE29EEFC7,
              kNidDeckClass = 0xDAEC7B62;

// Every dialog here uses window record 0.
constexpr u32 kDialog = title_window(0);
constexpr u32 kSoundOpen = 25114, kSoundChoice = 600;
// The pad bit the quit dialog tests for START.
constexpr u32 kStart = 0x08;
// The answer value the dialog query returns for a cancel.
constexpr s32 kCancelled = -2;
constexpr u8 kDialogClosed = 6;

// Sign-extends the low halfword, so 0xFFFF gives -1.
s32 sign16(u32 v) { return static_cast<int16_t>(static_cast<u16>(v)); }
void add_state16(u32 field, u32 n) { title_set_state16(field, title_state16(field) + n); }
// substep and next_substep in one store.
void set_substeps(u32 substep, u32 next) { guest_write32(S::addr + S::substep, (substep & 0xFFFF) | (next << 16)); }
void set8(u32 addr, u32 v) { guest_write8(addr, static_cast<u8>(v)); }
void and8(u32 addr, u32 mask) { set8(addr, guest_read8(addr) & mask); }
// Replaces the low nibble and keeps the high one, so 0xA7 with 3 gives 0xA3.
void set_low4(u32 addr, u32 v) { set8(addr, (guest_read8(addr) & 0xF0) | (v & 0x0F)); }
u8 dialog_state() { return guest_read8(kDialog + W::state); }

// --- scene changes and progress ---

// Screen 2's intro leads to the given screen instead of screen 3.
void title_start_logo_with(SwapCtx* ctx) {
  // kStartScreen queues its own next screen and step. Overwriting next_screen and next_step
  // afterwards is what redirects it, so the two writes must come after the call.
  const u32 screen = swap_arg(ctx, 0), step = swap_arg(ctx, 1);
  game_rel(ctx, kStartScreen, 2, 0);
  title_set_state16(S::next_screen, screen);
  title_set_state16(S::next_step, step);
}

void title_push_scene13(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0), argument = swap_arg(ctx, 1);
  game_nid(ctx, kNidBackgroundOff, 0);
  game_nid(ctx, kNidBusyLoads, 1);
  game_nid(ctx, kNidSceneReset, 0);
  game_nid(ctx, kNidPushScene, 13, kind, argument);
  // The four system calls run in this order, and the return value is kind cut to its low halfword.
  swap_ret(ctx, kind & 0xFFFF);
}

// The system writes a halfword at the top of a 32-byte block (entry sp - 8);
// bits 4 to 11 of it are the value when none is given.
u32 progress_word(SwapCtx* ctx, const GuestScratch& block) {
  // The word sits 8 bytes below the top of the block.
  const u32 word = block.addr + block.size - 8;
  game_nid(ctx, kNidProgressWord, word);
  return guest_read16(word);
}

void title_store_progress(SwapCtx* ctx) {
  const u32 origin = swap_arg(ctx, 0), given = swap_arg(ctx, 1);
  GuestScratch block(ctx, 32);
  const u32 stored = progress_word(ctx, block);
  // A given value of 0 means bits 4 to 11 of the stored word are used, so 0x0A50 gives 0xA5.
  const u32 value = given ? given : (stored >> 4) & 0xFF;
  // The slot call's result is the store's second argument, so the slot call runs first.
  game_nid(ctx, kNidStoreProgress, value, game_nid(ctx, kNidProgressSlot, value));
  // An origin of 0 skips storing the origin.
  if (origin) game_nid(ctx, kNidStoreOrigin, origin, value);
  swap_ret(ctx, game_rel(ctx, kPushScene13, 2, 0));
}

// --- the dialog window ---

void title_open_dialog(SwapCtx* ctx) {
  const u32 message = swap_arg(ctx, 0), kind = swap_arg(ctx, 1), flag = swap_arg(ctx, 2);
  constexpr u32 kMessageColour = 156;
  // The window is reinitialised before any field is set, so every store below overwrites its
  // defaults.
  game_rel(ctx, kInitWindow, kDialog);
  set8(kDialog + 84, 2);
  guest_write32(kDialog + 172, 2);
  guest_write32(kDialog + 176, 2);
  // Only message 73, which the quit dialog opens, clears byte 84 and sets word 156.
  if (message == 73) {
    set8(kDialog + 84, 0);
    guest_write32(kDialog + kMessageColour, 0xFF000000);
  }
  static constexpr TitleStore kLayout[] = {
      {152, 1, 12}, {96, 4, 1},   {W::width, 2, 360}, {W::height, 2, 104}, {112, 4, 0xFFFFFFFF},
      {W::x, 2, 60}, {W::y, 2, 100}, {144, 2, 10},      {146, 2, 10},        {148, 2, 8},
      {150, 2, 0},   {160, 4, 0}};
  // The table's offsets do not overlap the message 73 fields, so the order between them does not
  // matter.
  for (const TitleStore& s : kLayout) title_store(kDialog, s);
  const u32 text = game_rel(ctx, kFirstMessageText, message);
  // The message is formatted into the shared message block, and the window's text points there.
  // Every dialog therefore uses the same block.
  game_nid(ctx, kNidFormatNumber, title_message_block, text, 0x2122, 0x2122);
  guest_write32(kDialog + W::text, title_message_block);
  // Keeps the top two flag bits and sets 0x20; kind 3 sets 0x24 further down.
  set8(kDialog + W::flags, (guest_read8(kDialog + W::flags) & 0xC0) | 0x20);
  // Fills the choice fields. For kind 1 the answer nibble is 3 without flag and 2 with it; for
  // kind 2 it is 4 with flag and 1 without.
  const auto choices = [](u32 rows, u32 answers, u32 buttons) {
    and8(kDialog + 201, 0x87);
    guest_write16(kDialog + 204, 0);
    set_low4(kDialog + 202, rows);
    set_low4(kDialog + 211, answers);
    set8(kDialog + 212, buttons);
    guest_write16(kDialog + 224, 256);
  };
  // Kinds outside 1 to 3 leave the choice fields as kInitWindow set them.
  switch (kind) {
    case 1: choices(3, 2 | (flag ? 0 : 1), 3); break;
    case 2: choices(2, flag ? 4 : 1, 4); break;
    case 3:
      choices(1, 1, 1);
      set8(kDialog + W::flags, (guest_read8(kDialog + W::flags) & 0xC0) | 0x24);
      break;
    default: break;
  }
  // Returns what the window registration returns.
  swap_ret(ctx, game_rel(ctx, kRegisterWindow, kDialog));
}

// Answers count once the dialog has opened (state above 2); answer 2 goes on
// at step 9 after the fade, answer 3 or a cancel closes it and returns to the
// opening menu.
void title_save_dialog_step(SwapCtx* ctx) {
  switch (title_state16(S::substep)) {
    case 0:
      // Opens message 75 with kind 1 and flag 1. The open sound's result becomes the return value.
      game_rel(ctx, kOpenDialog, 75, 1, 1);
      title_set_state16(S::substep, 1);
      swap_ret(ctx, game_nid(ctx, kNidSound, kSoundOpen));
      break;
    case 1: {
      const u8 state = dialog_state();
      // The answer is queried on every tick, even before the dialog counts as open.
      const s32 answer = static_cast<s32>(game_nid(ctx, kNidDialogAnswer, kDialog));
      if (state <= 2) break;
      // Answers other than 2, 3 and cancel leave substep 1 to wait. Substep 3, set here, has no
      // case below, so the step then does nothing.
      if (answer == 2) {
        game_nid(ctx, kNidCloseDialog, kDialog);
        title_set_state16(S::substep, 3);
        game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, 9);
      } else if (answer == 3 || answer == kCancelled) {
        game_nid(ctx, kNidCloseDialog, kDialog);
        title_set_state16(S::substep, 2);
      }
      break;
    }
    case 2:
      game_nid(ctx, kNidDialogAnswer, kDialog);
      if (dialog_state() == kDialogClosed) {
        // Clears bit 0 of list_flags before going back to the list screen with the remembered
        // choice.
        title_set_state16(S::list_flags, title_state16(S::list_flags) & 0xFE);
        game_rel(ctx, kEnterListScreen, 9, title_state16(S::list_choice), 1);
      }
      break;
    default: break;
  }
}

void title_draw_save_dialog(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  const u32 substep = title_state16(S::substep);
  // Outside substeps 1 and 2, the cursor comes back unchanged and nothing is drawn.
  swap_ret(ctx, substep == 1 || substep == 2 ? game_rel(ctx, kCentreAndRun, cursor, kDialog, 1) : cursor);
}

// Substeps: 0 open, 1 waiting (START closes at once), 2 answer 1, 3 answer 4
// or cancelled, 4 START; once closed 2 and 4 set the step, 3 goes back to the
// opening menu.
void title_quit_dialog_step(SwapCtx* ctx) {
  // The word at offset 4 of the pad record is read every tick, before the substep is checked.
  const u32 pressed = guest_read32(game_nid(ctx, kNidPad, 0) + 4);
  u32 substep = title_state16(S::substep);
  // Substeps 2 to 4 only poll the dialog until it reaches the closed state.
  if (substep >= 2 && substep <= 4) {
    game_nid(ctx, kNidDialogAnswer, kDialog);
    if (dialog_state() != kDialogClosed) return;
    if (substep == 3) {
      // Answer 4 or cancel sets list kind 5 before switching to screen 9.
      guest_write32(title_list_kind, 5);
      game_rel(ctx, kSwitchScreen, 9, 6);
    } else {
      title_set_state16(S::substep, 0);
      // Answer 1 (substep 2) moves to step 5, and START (substep 4) moves to step 4.
      title_set_state16(S::step, substep == 2 ? 5 : 4);
    }
    return;
  }
  if (substep == 0) {
    game_nid(ctx, kNidSound, kSoundOpen);
    game_rel(ctx, kOpenDialog, 73, 2, 0);
    // Substep 0 falls through to 1 in the same tick, so opening the dialog and the first poll
    // share a frame.
    title_set_state16(S::substep, substep = 1);
  }
  if (substep != 1) return;
  // START closes the dialog at once, without asking for an answer.
  if (pressed & kStart) {
    title_set_state16(S::substep, 4);
    game_nid(ctx, kNidCloseDialog, kDialog);
    return;
  }
  const s32 answer = static_cast<s32>(game_nid(ctx, kNidDialogAnswer, kDialog));
  if (answer == 1) title_set_state16(S::substep, 2);
  // Any other answer, including none, keeps substep 1.
  if (answer == 4 || answer == kCancelled) title_set_state16(S::substep, 3);
}

// The system dialog of kind 5, then back to the opening menu with the
// remembered choice.
void title_language_return_step(SwapCtx* ctx) {
  const u32 substep = title_state16(S::substep);
  switch (substep) {
    case 0:
      game_nid(ctx, kNidChoiceSound, kSoundChoice);
      game_rel(ctx, kRequestScreen16, 0, kTitleNoRequest, kTitleNoRequest);
      // Substep 0 becomes 1 and next_substep becomes 2. Substep 1 has no case here, so this step
      // does nothing at it.
      title_set_state16(S::substep, substep + 1);
      title_set_state16(S::next_substep, 2);
      break;
    case 2:
    case 3:
      // Only substep 2 opens the system dialog, with kind 5 and the heap handle; a nonzero result
      // moves to substep 3.
      if (substep == 2 && game_nid(ctx, kNidSystemDialog, 5, guest_read32(title_heap)))
        title_set_state16(S::substep, substep + 1);
      // In substeps 2 and 3, any busy value other than 1 moves to substep 4, even in the tick the
      // dialog was opened.
      if (game_nid(ctx, kNidSystemDialogBusy, 0) != 1) title_set_state16(S::substep, 4);
      break;
    case 4: {
      const u32 flags = title_state16(S::list_flags);
      // Bit 0 of list_flags marks a remembered choice. The bit is cleared and the choice passed
      // sign-extended; without the bit, screen 9 gets 9.
      if (flags & 1) {
        title_set_state16(S::list_flags, flags & ~1u);
        game_rel(ctx, kSwitchScreen, 9, sign16(title_state16(S::list_choice)));
      } else {
        game_rel(ctx, kSwitchScreen, 9, 9);
      }
      break;
    }
    default: break;
  }
  // last_step is updated on every tick, whatever the substep.
  title_set_state16(S::last_step, title_state16(S::step));
}

void title_init_message_window(SwapCtx* ctx) {
  const u32 window = swap_arg(ctx, 0), screen = swap_arg(ctx, 1), id = swap_arg(ctx, 2), table = swap_arg(ctx, 3);
  game_rel(ctx, kInitWindow, window);
  // Screen 14 places the window lower, at y 231 instead of 187.
  const TitleStore layout[] = {{W::x, 2, 4},        {84, 1, 0},          {172, 4, 0},          {176, 4, 0},
                               {160, 4, 0},         {W::y, 2, screen == 14 ? 231u : 187u}, {W::width, 2, 320},
                               {W::height, 2, 34},  {112, 4, 0xFFFFFFFF}};
  for (const TitleStore& s : layout) title_store(window, s);
  guest_write32(window + W::text, game_rel(ctx, kMessageText, id, table));
  // Clears every flag bit but the top two.
  and8(window + W::flags, 0xC0);
  static constexpr TitleStore kLook[] = {{204, 2, 0}, {136, 4, 1},  {144, 2, 1},           {146, 2, 0},
                                         {148, 2, 1}, {150, 2, 0},  {152, 1, 11},          {156, 4, 0xFF004040},
                                         {206, 1, 0}};
  for (const TitleStore& s : kLook) title_store(window, s);
  swap_ret(ctx, game_rel(ctx, kRegisterWindow, window));
}

// A message text centred over a width: the text, its x and its width come
// back through three words.
void title_centred_text_placement(SwapCtx* ctx) {
  const u32 x = swap_arg(ctx, 0), width = swap_arg(ctx, 1), id = swap_arg(ctx, 2), argument = swap_arg(ctx, 3),
            text_at = swap_arg(ctx, 4), x_at = swap_arg(ctx, 5), width_at = swap_arg(ctx, 6);
  // The text is looked up through the current logo resource's archive entry for the message
  // record.
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  const u32 record = game_rel(ctx, kMessageRecord, id);
  const u32 text = game_nid(ctx, kNidText, game_nid(ctx, kNidArchiveEntry, archive, record), argument);
  guest_write32(text_at, text);
  // The width call's result is shifted right arithmetically by 6 to give pixels.
  const s32 pixels = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, text)), 6);
  // Computes x + (width - pixels) / 2 with signed guest division. With x 40, width 200 and pixels
  // 61, this gives 40 + 69 = 109.
  guest_write32(x_at, static_cast<u32>(guest_add(static_cast<s32>(x),
                                                 guest_div(guest_sub(static_cast<s32>(width), pixels), 2))));
  guest_write32(width_at, static_cast<u32>(pixels));
}

void title_clear_menu_input(SwapCtx* ctx) {
  constexpr u32 kMenuInputWord = 0x09B2CD54;
  static_assert(kMenuInputWord == TitleRowMenu::addr + TitleRowMenu::cleared);
  // The word is zeroed before the reset call sees the record. The full clear after the call zeroes
  // it again with the rest of the 384 bytes.
  guest_write32(kMenuInputWord, 0);
  game_nid(ctx, kNidMenuReset, TitleRowMenu::addr + TitleRowMenu::style);
  guest_zero(TitleRowMenu::addr, TitleRowMenu::size);
  // Returns the address of the row menu record.
  swap_ret(ctx, TitleRowMenu::addr);
}

// --- sub list 3 ---

// Row 0 needs bit 0 of the stored progress word; rows 2 and 3 open with the
// modes the system unlocked.
void title_build_sub_list3(SwapCtx* ctx) {
  title_build_sub_list(ctx, kTitleSubList3);
  GuestScratch block(ctx, 32);
  // The list is built first, so these flag writes override its defaults. Row 0 is disabled when
  // bit 0 of the progress word is clear.
  if (!(progress_word(ctx, block) & 1)) guest_write8(title_sub_list + L::item_flags + 0, kItemDisabled);
  const u32 unlocked = game_nid(ctx, kNidUnlockedModes, 0);
  // Unlocked 2 disables row 3, while 0 or 1 disables rows 2 and 3. Any other value leaves both
  // enabled.
  if (unlocked == 2) guest_write8(title_sub_list + L::item_flags + 3, kItemDisabled);
  if (unlocked == 0 || unlocked == 1) {
    guest_write8(title_sub_list + L::item_flags + 2, kItemDisabled);
    guest_write8(title_sub_list + L::item_flags + 3, kItemDisabled);
  }
}

// Rows 0 to 3 lead to screens 27 to 30 behind a fade.
void title_sub_list3_input(SwapCtx* ctx) {
  // The title list is updated on every tick, before the substep check.
  game_rel(ctx, kListUpdate, title_list, 2);
  // Once a row is chosen the substep is nonzero, and the sub list takes no more input.
  if (title_state16(S::substep) != 0) return;
  const s32 choice = static_cast<s32>(game_rel(ctx, kListUpdate, title_sub_list, 1));
  // Rows 0 to 3 request screens 27 to 30. Any other result except a cancel does nothing.
  if (choice >= 0 && choice <= 3) {
    game_nid(ctx, kNidChoiceSound, kSoundChoice);
    add_state16(S::substep, 1);
    guest_write32(S::addr + S::screen_time, 0);
    game_rel(ctx, kRequestScreen16, 1, static_cast<u32>(choice) + 27, 0);
  } else if (choice == kCancelled) {
    title_sub_list_cancel(ctx);
  }
}

// A row's message text; nothing while the sub list is still opening and the
// row not yet opaque. The 544-byte block's top 512 bytes are cleared.
u32 title_draw_sub_list_row(SwapCtx* ctx, u32 first_message) {
  const u32 cursor = swap_arg(ctx, 0), item = swap_arg(ctx, 1), row = item & 0xFFFF, x = swap_arg(ctx, 2),
            y = swap_arg(ctx, 3), width = swap_arg(ctx, 4);
  GuestScratch block(ctx, 544);
  // Only the top 512 bytes of the 544-byte block are cleared.
  guest_zero(block.addr + block.size - 512, 512);
  const u32 colour = guest_read32(title_sub_list + L::item_words + 4 * row);
  // The row is skipped only when its alpha (the top byte of its colour word) is below 0xFF and the
  // list is idle or opening. The cursor then comes back unchanged.
  if ((colour >> 24) < 0xFF && guest_read8(title_sub_list + L::state) <= kListOpening) return cursor;
  const u32 text_colour = game_rel(ctx, kItemColor, title_sub_list, item);
  game_nid(ctx, kNidFontSize, 15, 15);
  game_nid(ctx, kNidTextColour, text_colour);
  game_nid(ctx, kNidTextMode, 1);
  // The text box is inset 8 horizontally and 4 down, with 16 taken off the width. The message is
  // first_message + row, so row 1 of sub list 5 is message 46.
  return game_rel(ctx, kDrawMessageText, cursor, x + 8, y + 4, width - 16, 0, first_message + row, 3);
}

// One instance per sub list: 29, 45 and 47 are the first message ids registered below.
template <u32 kFirstMessage>
void title_draw_sub_list_row_of(SwapCtx* ctx) {
  swap_ret(ctx, title_draw_sub_list_row(ctx, kFirstMessage));
}

void title_enter_deck_screen(SwapCtx* ctx) {
  guest_zero(title_deck_cells, 16);
  title_set_state16(S::substep, 0);
  guest_write16(title_window_style, 512);
  title_set_state16(S::mode, 0);
  guest_write32(S::addr + S::screen_time, 0);
  // Both tint words are set to all ones in one 64-bit store.
  title_store64(title_tint, 0xFFFFFFFF'FFFFFFFFull);
  game_rel(ctx, kDeckPanel, TitlePanelSet::addr);
  constexpr u32 kPanelWindowFlags = 0x09B29DBC, kPanelWindowFunctionWord = 0x09B29E00;
  // Sets bits 0x44 in the panel window's flags after kDeckPanel has filled the panel set, then
  // stores the window's function word.
  set8(kPanelWindowFlags, guest_read8(kPanelWindowFlags) | 0x44);
  // swap_mod gives the function's address in the loaded module.
  guest_write32(kPanelWindowFunctionWord, swap_mod(ctx, kPanelWindowFunction));
  game_rel(ctx, kDeckWindow, title_window(1), 115);
  game_rel(ctx, kSlotLoad, 7, 2, 0, 480);
  // Returns the second slot load's result.
  swap_ret(ctx, game_rel(ctx, kSlotLoad, 14, 2, 0, 17));
}

// --- the card list screen ---

void title_enter_card_list_screen(SwapCtx* ctx) {
  const u32 screen = swap_arg(ctx, 0), step = swap_arg(ctx, 1);
  guest_write32(S::addr + S::screen_time, 0);
  title_store64(title_tint, 0xFFFFFFFF'FFFFFFFFull);
  title_set_state16(S::screen, screen);
  title_set_state16(S::step, step);
  title_set_state16(S::mode, 0);
  guest_write16(title_window_style, 512);
  title_set_state16(S::substep, 0);
  // The panel set is initialised before the fixed stores below, so those stores overwrite its
  // defaults.
  game_rel(ctx, kInitPanelSet, TitlePanelSet::addr, guest_read32(title_heap));
  // Clears the two low bits of that byte.
  and8(0x09B29F34, 0xFC);
  // The panel set's page layout, at absolute addresses.
  static constexpr TitleStore kPanels[] = {
      {0x09B29F3F, 1, 1},   {0x09B29D64, 4, 0x00FFFFFF}, {0x09B29DC2, 1, 5},   {0x09B29DC0, 2, 20},
      {0x09B29CE1, 1, 20},  {0x09B29CE2, 1, 5},          {0x09B29D4C, 2, 4},   {0x09B29D4E, 2, 52},
      {0x09B29CCA, 2, 4},   {0x09B29CCC, 2, 52},         {0x09B29CCE, 2, 305}, {0x09B29CD0, 2, 42},
      {0x09B29D60, 2, 305}, {0x09B29D62, 2, 42},         {0x09B29D84, 4, 0},   {0x09B29D88, 4, 0},
      {0x09B29E04, 4, 0},   {0x09B29DE4, 2, 305},        {0x09B29DE6, 2, 43},  {0x09B29DE8, 4, 0},
      {0x09B29DEC, 2, 305}, {0x09B29DEE, 2, 44},         {0x09B29CEC, 4, 0},   {0x09B29CF0, 4, 0}};
  // Record 0 is used because each store's offset is already an absolute address.
  for (const TitleStore& s : kPanels) title_store(0, s);
  guest_write32(0x09B29E00, swap_mod(ctx, kCardPageFunction));
  game_rel(ctx, kNewOptionsBlock, guest_read32(title_heap), game_rel(ctx, kCurrentLogoResource));
  guest_zero(0x09B2B014, 76);
  guest_zero(title_card_list, kTitleCardListSize);
  game_rel(ctx, kSlotLoad, 10, 2, 0, 479);
  swap_ret(ctx, game_rel(ctx, kClearCardFlags));
}

u32 options_block() { return guest_read32(title_options_block); }
bool player_record_flag(SwapCtx* ctx) {
  constexpr u32 kRecordFlag = 281;
  // True when byte 281 of the player record equals 2. The record is asked for through the system
  // on every call.
  return guest_read8(game_nid(ctx, kNidPlayerRecord, 0) + kRecordFlag) == 2;
}

// Kinds 8 and 9 get the two-column layout and their column values; kind 10
// only the columns; the player record is asked for every kind.
void title_init_options_block(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0);
  const u32 block = options_block();
  if (!block) return;  // absent: its allocation failed
  guest_zero(block + 16, 68);
  // The kind is stored first and read back as a byte, so kinds above 255 wrap; 264 acts as 8.
  set8(block + 17, kind);
  set8(block + 16, game_nid(ctx, kNidOptionsValue, 0));
  const u32 k = guest_read8(block + 17);
  u32 e = 0, d = 0;
  // Kinds 2 to 4, 6, 7 and 9 get range 100 to 129, and kinds 0, 1, 5 and 8 get 0 to 29. The ranges
  // are used only for kinds 8 and 9 below.
  if (k == 2 || k == 3 || k == 4 || k == 6 || k == 7 || k == 9) e = 100, d = 129;
  if (k == 0 || k == 1 || k == 5 || k == 8) e = 0, d = 29;
  // The player record is asked for here, before the kind checks, whatever the kind.
  const u32 g = player_record_flag(ctx) ? 100 : 0;
  // Kinds above 9 get no column count. Only kind 10 calls the column setup.
  if (k > 9) {
    if (k == 10) game_rel(ctx, kOptionsColumns);
    return;
  }
  // Kinds 0 to 7 get 4 in word 12 and nothing else.
  if (k <= 7) {
    guest_write32(block + 12, 4);
    return;
  }
  game_rel(ctx, kOptionsColumns);
  guest_write32(block + 12, 2);
  // With the record flag, column 3 also gets 100 to 129. This asks for the player record a second
  // time.
  if (player_record_flag(ctx)) game_rel(ctx, kOptionsColumn, 3, 2, 100, 129);
  game_rel(ctx, kOptionsColumn, 1, 2, e, d);
  // Column 2 gets 100 to 129 with the flag and 0 to 29 without it; & 0xFF keeps the end within a
  // byte.
  game_rel(ctx, kOptionsColumn, 2, 2, g, (g + 29) & 0xFF);
  game_rel(ctx, kOptionsColumn, 0, 2, 0, 0);
  game_rel(ctx, kOptionsRange, 1, 10);
}

// The page run while substep is 9, by options kind (step 2 to 7).
void run_options_page(SwapCtx* ctx, u32 step) {
  constexpr u32 kPages[] = {kDuelSettingsStep, 0x1FCD8, 0x20428, 0x20FD8, 0x210B0, 0x21910};
  // Step 2 runs the duel settings page and step 7 the last page. Other steps run nothing; because
  // step - 2 is unsigned, the first test is what excludes steps below 2.
  if (step >= 2 && step - 2 < std::size(kPages)) game_rel(ctx, kPages[step - 2], 0);
}

void title_options_screen_step(SwapCtx* ctx) {
  const u32 step = title_state16(S::step), substep = title_state16(S::substep);
  // The kind step runs on every tick, before the substep switch.
  game_rel(ctx, kOptionsKindStep, step);
  switch (substep) {
    case 0:
      // Fade mode 0 is set only for steps above 1, with the step read as signed.
      if (sign16(step) > 1) game_rel(ctx, kSetFadeMode, 0);
      game_rel(ctx, kEnterOptionsKind, title_state16(S::step));
      break;
    case 1: case 2: case 3: case 4: game_rel(ctx, kOptionsKindInput, step); break;
    case 5:
      game_rel(ctx, kFadeToBlack16, 0);
      // Writes substep 6 and next_substep 7 in one word. Substeps 6 to 8, 11 and 15 have no case,
      // so at them only the kind step runs.
      set_substeps(6, 7);
      break;
    case 9: run_options_page(ctx, step); break;
    case 10:
      game_rel(ctx, kFadeToBlack16, 1);
      // Substep 10 becomes 11.
      title_set_state16(S::substep, substep + 1);
      break;
    case 12:
      // Word 268 of the dialog window gets the panel window's function; the duel settings step
      // zeroes it again.
      guest_write32(kDialog + 268, swap_mod(ctx, kPanelWindowFunction));
      game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, kTitleNoRequest);
      set_substeps(13, kTitleNoRequest);
      break;
    case 13:
      // Waits for phase 0. Then it leaves the helper module, unloads it, frees the card list
      // buffers and the options block, and switches to screen 9 with 4.
      if (game_rel(ctx, kGetPhase) == 0) {
        game_nid(ctx, kNidLeaveHelper, 0);
        game_rel(ctx, kUnloadHelperModule);
        game_rel(ctx, kFreeCardListBuffers);
        game_rel(ctx, kFreeOptionsBlock);
        game_rel(ctx, kSwitchScreen, 9, 4);
      }
      break;
    case 14:
      game_rel(ctx, kFreeCardListBuffers);
      game_rel(ctx, kRequestScreen16, 1, 34, 0);
      set_substeps(15, 0);
      break;
    case 16: {
      game_rel(ctx, kSetFadeMode, 0);
      game_rel(ctx, kEnterOptionsKind, step);
      game_rel(ctx, kFadeToBlack16, 0);
      set_substeps(6, 9);
      game_rel(ctx, kSlotSetRange, 15, 2, 18, 53);
      // Step 3 sets slot 12's range to 30 to 59; every other step sets it to 130 to 159.
      const u32 first = step == 3 ? 30 : 130;
      game_rel(ctx, kSlotSetRange, 12, 2, first, first + 29);
      break;
    }
    default: break;
  }
  // last_step is updated on every tick.
  title_set_state16(S::last_step, title_state16(S::step));
}

// --- the duel settings ---

// The dialog's fields a row uses: the stored value shown (P, low 5 bits), Q,
// C and the row's kind S.
constexpr u32 kRowValue = 210, kRowQ = 232, kRowC = 208, kRowKind = 204;
// Byte cleared when the last row is confirmed.
constexpr u32 kSettingsDone = 0x09B2B296;
// The answers of rows 0 to 2 are kept in bits 5 to 7 of the first deck cell byte. Rows 3 and 4 are
// kept in the low and high nibbles of the second byte.
constexpr u8 kRow0Bit = 0x20, kRow1Bit = 0x40, kRow2Bit = 0x80;

void set_row_kind(u32 row) {
  // Rows 0 to 2 get kind 2, rows 3 and 4 kind 5, and row 5 kind 0. Rows above 5 keep their kind.
  constexpr u16 kKinds[] = {2, 2, 2, 5, 5, 0};
  if (row < std::size(kKinds)) guest_write16(kDialog + kRowKind, kKinds[row]);
}

void prepare_row(u32 row, u32 shown = 0) {
  and8(kDialog + kRowQ, 0xFC);
  // Keeps the top 3 bits of the value byte and shows the low 5 bits of shown.
  set8(kDialog + kRowValue, (guest_read8(kDialog + kRowValue) & 0xE0) | (shown & 0x1F));
  guest_write16(kDialog + kRowC, 0);
  set_row_kind(row);
}

void set_bit(u32 addr, u8 bit, bool on) { set8(addr, on ? guest_read8(addr) | bit : guest_read8(addr) & ~bit); }

// Cancel goes back a row showing that row's stored answer; rows 3 and 4 are
// skipped when row 2 was answered 0.
u32 row_after_cancel(u32 row) {
  const u8 b0 = guest_read8(title_deck_cells), b1 = guest_read8(title_deck_cells + 1);
  switch (row) {
    // Cancelling at row 0 leaves the settings by setting substep 12, which the options screen step
    // handles.
    case 0:
      title_set_state16(S::substep, 12);
      guest_write16(kDialog + kRowKind, 2);
      return row;
    case 5:
      // From row 5, row 4 is shown again only when row 2's bit is set. Otherwise rows 3 and 4 were
      // skipped, so row 2 is shown again.
      if (b0 & kRow2Bit) {
        prepare_row(4, b1 >> 4);
        return 4;
      }
      prepare_row(2, 0);
      return 2;
    case 1: prepare_row(0, (b0 & kRow0Bit) ? 1 : 0); return 0;
    case 2: prepare_row(1, (b0 & kRow1Bit) ? 1 : 0); return 1;
    case 3: prepare_row(2, (b0 & kRow2Bit) ? 1 : 0); return 2;
    case 4: prepare_row(3, b1 & 0x0F); return 3;
    // Rows outside 0 to 5 step back one, with 0 shown.
    default: prepare_row(row - 1); return row - 1;
  }
}

u32 row_after_answer(SwapCtx* ctx, u32 row, u32 answer) {
  const u32 b1 = title_deck_cells + 1;
  switch (row) {
    case 0: set_bit(title_deck_cells, kRow0Bit, answer & 1); return 1;
    case 1: set_bit(title_deck_cells, kRow1Bit, answer & 1); return 2;
    case 2:
      set_bit(title_deck_cells, kRow2Bit, answer & 1);
      // Answer 1 moves to row 3, and answer 0 sets the second byte to 2 and jumps to row 5. Any
      // other answer stays at row 2, although its low bit was still stored.
      if (answer == 1) return 3;
      if (answer == 0) {
        set8(b1, 2);
        return 5;
      }
      return 2;
    case 3: set_low4(b1, answer); return 4;
    // Row 4's answer goes in the high nibble, so answer 7 over a low nibble of 3 gives 0x73.
    case 4: set8(b1, (guest_read8(b1) & 0x0F) | ((answer & 0x0F) << 4)); return 5;
    case 5:
      title_set_state16(S::substep, 10);
      game_rel(ctx, kSetFadeMode, 1);
      // The next step is 4 when row 0's bit is set, and 3 otherwise.
      title_set_state16(S::next_step, (guest_read8(title_deck_cells) & kRow0Bit) ? 4 : 3);
      set8(kSettingsDone, 0);
      title_set_state16(S::next_substep, 0);
      title_set_state16(S::next_mode, 0);
      // Row 5 stays the current row, and the caller prepares it again.
      return 5;
    default: return row;
  }
}

void title_duel_settings_step(SwapCtx* ctx) {
  // Runs only while the options screen is at substep 9.
  if (title_state16(S::substep) != 9) return;
  guest_write32(kDialog + 268, 0);
  const s32 answer = static_cast<s32>(game_nid(ctx, kNidDialogAnswer, kDialog));
  const u32 row = title_state16(S::mode);
  // Answers -1 and -3 only reset the row kind and keep waiting.
  if (answer == -1 || answer == -3) {
    set_row_kind(row);
    return;
  }
  if (answer == kCancelled) {
    title_set_state16(S::mode, row_after_cancel(row));
    return;
  }
  const u32 next = row_after_answer(ctx, row, static_cast<u32>(answer));
  title_set_state16(S::mode, next);
  // The new row is shown with value 0, whatever was stored for it.
  prepare_row(next);
}

// --- the deck entry tables ---

constexpr u32 kLastMode = 0x09B2B29C, kOwnDecks = 0x09B2B300, kListedDecks = 0x09B2B432, kListedCount = 0x09B2C26C,
              kStoredDecks = 0x09B2BC6C, kStoredRecords = 0x09B2B2AC, kStoredRecordCount = 0x09B2B2BC;
constexpr u32 kEntrySize = 6, kDeckRecordSize = 264, kStoredRecordSize = 520, kStoredDeckData = 256;
constexpr u32 kDeckIds = 350, kSavedDecks = 50, kCharacterListed = 6;
constexpr u32 kStoredDeckCapacity = 256;  // entries of the 1536-byte table at kStoredDecks

// Replaces the two low bits and keeps the rest of the halfword.
void set_class(u32 entry, u32 cls) { guest_write16(entry, static_cast<u16>((guest_read16(entry) & ~3u) | (cls & 3))); }

// Appends a listed deck: class and position bits, the high 4 bits kept.
u32 list_deck(u32 index, u32 bits, u32 deck) {
  const u32 entry = kListedDecks + kEntrySize * index;
  // Keeps the top 4 bits, so the bits passed in must fit in the low 12.
  guest_write16(entry, static_cast<u16>((guest_read16(entry) & 0xF000) | bits));
  guest_write16(entry + 2, static_cast<u16>(deck));
  // The count is rewritten with every entry, so it always equals the number of entries written.
  guest_write16(kListedCount, static_cast<u16>(index + 1));
  return entry;
}

// The stored records listed: the game's count, cut to the table's capacity.
u32 stored_deck_count() {
  const u32 count = guest_read32(kStoredRecordCount);
  if (count <= kStoredDeckCapacity) return count;
  static bool told = false;
  // The warning is printed only once per run.
  swap_tell_once(told, "[decomp] libtitle.BuildCardListEntries: mais de 256 baralhos guardados, so os primeiros listados\n");
  return kStoredDeckCapacity;
}

void build_player_entries(SwapCtx* ctx) {
  GuestScratch block(ctx, 816);
  const u32 top = block.addr + block.size;
  // The block holds three 272-byte areas: filled at the bottom, then current, then copied at the
  // top.
  const u32 filled = top - 816, current = top - 544, copied = top - 272;
  u32 listed = 0, without_deck = 0;
  // Deck ids 1 to 350.
  for (u32 i = 1; i <= kDeckIds; ++i) {
    const u32 card = game_nid(ctx, kNidCardRecord, i);
    if (!game_nid(ctx, kNidDeckExists, i)) {
      // Ids without a deck are counted, so listed positions close up over them.
      ++without_deck;
      continue;
    }
    // Only cards with bit 0 of their first byte set are listed.
    if (!(guest_read8(card) & 1)) continue;
    game_nid(ctx, kNidFillDeck, i, filled);
    const u32 cls = game_rel(ctx, kCardClass, filled);
    // Class goes in bits 0 to 1 and position i - without_deck in bits 2 to 11. For example, i 10
    // with 3 ids missing gives position 7, so the bits are 0x1C | class.
    const u32 entry = list_deck(listed++, (cls & 3) | (((i - without_deck) << 2) & 0xFFC), i);
    // Byte 4 gets the card's first halfword shifted right by one and cut to a byte.
    guest_write8(entry + 4, static_cast<u8>(guest_read16(card) >> 1));
  }
  game_nid(ctx, kNidCurrentDeck, current);
  const u32 own_class = game_rel(ctx, kCardClass, current);
  // Entry 0 is the current deck, with id 0. Saved decks 0 to 49 go to entries 1 to 50, and empty
  // saved decks leave their entries untouched.
  guest_write16(kOwnDecks + 2, 0);
  set_class(kOwnDecks, own_class);
  for (u32 k = 1; k <= kSavedDecks; ++k) {
    const u32 saved = game_nid(ctx, kNidSavedDeck, k - 1);
    if (!guest_read32(saved)) continue;
    const u32 cls = game_rel(ctx, kCardClass, saved + 84);
    guest_write16(kOwnDecks + kEntrySize * k + 2, static_cast<u16>(k));
    set_class(kOwnDecks + kEntrySize * k, cls);
  }
  // stored_deck_count is evaluated on every pass, so a count above 256 is cut to 256 each time.
  for (u32 k = 0; k < stored_deck_count(); ++k) {
    // The deck record sits at offset 256 of each 520-byte stored record. It is copied out before
    // the class call.
    guest_copy(copied, guest_read32(kStoredRecords) + kStoredRecordSize * k + kStoredDeckData, kDeckRecordSize);
    const u32 entry = kStoredDecks + kEntrySize * k;
    guest_write16(entry + 2, static_cast<u16>(k));
    set_class(entry, game_rel(ctx, kCardClass, copied));
  }
  // 51 is written whatever was listed above.
  guest_write32(title_column_count, 51);
  set8(title_entries_made, 6);
}

// A character's first six deck ids; ids without a deck are skipped but keep
// their list position. The count is written only with an entry.
void build_character_entries(SwapCtx* ctx, u32 character) {
  const u32 list = game_nid(ctx, kNidCharacterDecks, character);
  const u32 n = guest_read16(list + 2);
  u32 listed = 0;
  // At most six ids are read, or fewer if the count at offset 2 is smaller. The ids follow from
  // offset 4.
  for (u32 i = 1; i <= n && i <= kCharacterListed; ++i) {
    const u32 deck = guest_read16(list + 2 + 2 * i);
    // The position bits are the list index i and the class bits are 1, so ids that are skipped
    // leave gaps.
    if (game_nid(ctx, kNidDeckExists, deck)) list_deck(listed++, (i << 2) | 1, deck);
  }
  set8(title_entries_made, listed);
  // When no id had a deck, this reads whatever count an earlier build left.
  guest_write32(title_column_count, guest_read16(kListedCount));
}

void title_build_card_list_entries(SwapCtx* ctx) {
  const u32 mode = swap_arg(ctx, 0);
  guest_write32(kLastMode, mode);
  // Modes 1 and 41 list the player's decks; every other mode is passed on as a character number.
  if (mode == 1 || mode == 41)
    build_player_entries(ctx);
  else
    build_character_entries(ctx, mode);
}

// The system takes the 264-byte record by value: a copy at the top of a
// 288-byte block.
void title_card_class(SwapCtx* ctx) {
  const u32 record = swap_arg(ctx, 0);
  GuestScratch block(ctx, 288);
  // The copy sits in the top 264 bytes of the 288-byte block.
  const u32 copy = block.addr + block.size - kDeckRecordSize;
  guest_copy(copy, record, kDeckRecordSize);
  swap_ret(ctx, game_nid(ctx, kNidDeckClass, copy));
}

// Each registration gives a name, a module offset and a native. None here asks for verify or a
// collector.
void swaps_init_title_k() {
  title_register("libtitle.StartLogoWith", 0x26B8, title_start_logo_with);
  title_register("libtitle.PushScene13", kPushScene13, title_push_scene13);
  title_register("libtitle.StoreProgress", 0x6FCC, title_store_progress);
  title_register("libtitle.LanguageReturnStep", 0x22BC, title_language_return_step);
  title_register("libtitle.SaveDialogStep", 0x23D8, title_save_dialog_step);
  title_register("libtitle.DrawSaveDialog", 0x2540, title_draw_save_dialog);
  title_register("libtitle.QuitDialogStep", 0x2A5C, title_quit_dialog_step);
  title_register("libtitle.OpenDialog", kOpenDialog, title_open_dialog);
  title_register("libtitle.InitMessageWindow", 0xEF54, title_init_message_window);
  title_register("libtitle.CentredTextPlacement", 0x6C24, title_centred_text_placement);
  title_register("libtitle.ClearMenuInput", 0x845C, title_clear_menu_input);
  title_register("libtitle.BuildSubList3", 0xC44, title_build_sub_list3);
  title_register("libtitle.SubList3Input", 0xD94, title_sub_list3_input);
  title_register("libtitle.DrawSubList3Row", 0xEA8, title_draw_sub_list_row_of<29>);
  title_register("libtitle.DrawSubList5Row", 0x11F8, title_draw_sub_list_row_of<45>);
  title_register("libtitle.DrawSubList6Row", 0x15FC, title_draw_sub_list_row_of<47>);
  title_register("libtitle.EnterDeckScreen", 0x12898, title_enter_deck_screen);
  title_register("libtitle.EnterCardListScreen", 0x1E34C, title_enter_card_list_screen);
  title_register("libtitle.InitOptionsBlock", 0x1B6C0, title_init_options_block);
  title_register("libtitle.OptionsScreenStep", 0x1E5C0, title_options_screen_step);
  title_register("libtitle.DuelSettingsStep", kDuelSettingsStep, title_duel_settings_step);
  title_register("libtitle.BuildCardListEntries", 0x2154C, title_build_card_list_entries);
  title_register("libtitle.CardClass", kCardClass, title_card_class);
}
HM_STARTUP(swaps_init_title_k);

}  // namespace
