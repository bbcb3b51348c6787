// The main menu's own sub-steps (entry animations, the question window and
// its answers) and its message window; the card list window and the kinds of
// the options menu; the columns of the options block; the options image's
// animation; the card list's buffers; and a text line drawn plain, centred
// or boxed.
#include "swaps/title/title_data.h"

namespace {

using S = TitleScreenState;

// Module functions.
constexpr u32 kBuildMainMenu = 0xBE6C, kRequestScreen16 = 0x4B50, kSlotQuery = 0x65F4, kSlotSetRange = 0x6568,
              kSlotLoad = 0x64DC, kDialogAnswer = 0xC6B0, kMainMenuDialogKind = 0xCAE4, kOpenDialog = 0xC034,
              kResetMainMenuWindow = 0xBEE0, kInitWindow = 0x4C28, kRegisterWindow = 0x4BFC,
              kFirstMessageText = 0x3DD8, kClearWorkBlock = 0x10284, kStartLoadC = 0x20FE8,
              kBuildCardColumns = 0x1E530, kSetupCardListWindow = 0x1ECD8, kOptionsKind3 = 0x1F8AC,
              kOptionsKind4 = 0x202A8, kOptionsKind6 = 0x21284, kAnyCardOwned = 0x6B18,
              kLastTypedEntryValue = 0x2188C, kSetOptionsEntry = 0x1BC50, kDrawTextLine = 0x1E2E4,
              kDrawBoxedText = 0x1E1FC;
// Window functions of the card list window.
constexpr u32 kCardListWindowFunction = 0xF400, kCardListWindowDraw = 0x1F518;

// Imports.
constexpr u32 kNidWindowStep = 0x39ADDA9F, kNidWindowClose = 0xB0F320E6, kNidSaveExists = 0xE36AFCA5,
              kNidSound = 0x2AE3C0AD, kNidLeaveScene = 0xA045CACE, kNidHelperStart = 0x0B63A183,
              kNidHelperStatus = 0xFD65B042, kNidCardStoreOpen = 0xE11636EC, kNidCardCharacter = 0x342A4009,
              kNidCardOwner = 0xBAC2BA34, kNidCardResource = 0x4510ECA2, kNidPortrait = 0xB6E8E7AE,
              kNidColumnResource = 0xE1677D35, kNidFree = 0x20E340D9, kNidTextWidth = 0x66F8E113;

// Window 0, the main menu's message and question window.
constexpr u32 kWindow = TitleWindows::addr;
// The byte that question_answered, open_follow_up_dialog and substep 8 poll after each window
// step: 3 means open, 6 means closed.
constexpr u32 kWindowStateByte = kWindow + TitleWindow::state;
static_assert(kWindowStateByte == 0x09B299C1);
constexpr u8 kWindowOpen = 3, kWindowClosed = 6;

// Played each time open_follow_up_dialog opens a dialog.
constexpr u32 kMainMenuSound = 25114;
// The window-step result that substeps 6 and 7 treat as a cancel.
constexpr s32 kDialogCancelled = -2;

s32 as_s32(u32 v) { return static_cast<s32>(v); }

void set_substep(u32 v) { title_set_state16(S::substep, v); }

// --- the main menu's sub-steps ---

s32 slot_query(SwapCtx* ctx, u32 slot) { return as_s32(game_rel(ctx, kSlotQuery, slot)); }
void slot_set_range(SwapCtx* ctx, u32 slot, u32 mode, u32 first, u32 last) {
  game_rel(ctx, kSlotSetRange, slot, mode, first, last);
}

// An entry animation that reached its frame starts its loop.
void start_loop_at(SwapCtx* ctx, u32 slot, s32 frame, u32 first, u32 last, u32 substep) {
  // Example: in substep 2, nothing happens until slot 16 reports frame 20; then it loops frames
  // 21–29 in mode 2 and the screen moves to substep 3.
  if (slot_query(ctx, slot) != frame) return;
  slot_set_range(ctx, slot, 2, first, last);
  set_substep(substep + 1);
}

u32 window_step(SwapCtx* ctx) { return game_nid(ctx, kNidWindowStep, kWindow); }
u8 window_state() { return guest_read8(kWindowStateByte); }

// Slot 16 plays its leaving frames while the fade to the next screen runs.
void leave_to(SwapCtx* ctx, u32 screen, u32 step) {
  // Requests the screen and step, then sets substep 9 and plays frames 30–35 of slot 16; substep 9
  // then holds the slot at frame 35 once it reaches 34.
  game_rel(ctx, kRequestScreen16, 1, screen, step);
  set_substep(9);
  slot_set_range(ctx, 16, 2, 30, 35);
}

// Until the window is open, nothing is read. Answer 2 leaves to screen 5, step 0. Answer 1
// requests no screen with step 2 and substep 9, without the leaving frames. Answer 0 closes the
// window and goes to substep 5. Any other answer keeps polling.
void question_answered(SwapCtx* ctx) {
  window_step(ctx);
  if (window_state() < kWindowOpen) return;
  switch (as_s32(game_rel(ctx, kDialogAnswer))) {
    case 2: leave_to(ctx, 5, 0); break;
    case 1:
      game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, 2);
      set_substep(9);
      break;
    case 0:
      set_substep(5);
      game_nid(ctx, kNidWindowClose, kWindow);
      window_step(ctx);
      break;
    default: break;
  }
}

// Waits for the window to close. Then it opens dialog 72 or 71 (depending on whether a save
// exists) with 1 and goes to substep 6, or opens dialog 15 with 3 and goes to substep 7. The sound
// plays in both cases.
void open_follow_up_dialog(SwapCtx* ctx) {
  window_step(ctx);
  if (window_state() != kWindowClosed) return;
  if (game_rel(ctx, kMainMenuDialogKind)) {
    game_rel(ctx, kOpenDialog, game_nid(ctx, kNidSaveExists) ? 72 : 71, 1);
    set_substep(6);
  } else {
    game_rel(ctx, kOpenDialog, 15, 3);
    set_substep(7);
  }
  game_nid(ctx, kNidSound, kMainMenuSound);
}

void title_main_menu_own_step(SwapCtx* ctx) {
  const u32 s = title_state16(S::substep);
  switch (s) {
    case 0:
      game_rel(ctx, kBuildMainMenu);
      game_rel(ctx, kRequestScreen16, 0, kTitleNoRequest, kTitleNoRequest);
      // This single 32-bit store writes both halfwords, so it depends on next_substep directly
      // following substep.
      guest_write32(S::addr + S::substep, 0x00020001);  // substep 1, next_substep 2
      break;
    // Substeps 2 and 3 wait for slot 16's and then slot 13's entry frame before starting their
    // loops; substep 3 hands over to the question in substep 4.
    case 2: start_loop_at(ctx, 16, 20, 21, 29, s); break;
    case 3: start_loop_at(ctx, 13, 16, 17, 96, s); break;
    case 4: question_answered(ctx); break;
    case 5: open_follow_up_dialog(ctx); break;
    case 6: {
      // Result 2 leaves without a screen request at step 3; result 3 or a cancel first leaves the
      // scene, then goes to screen 9. Other results keep the dialog running.
      const s32 r = as_s32(window_step(ctx));
      if (r == 2) {
        leave_to(ctx, kTitleNoRequest, 3);
      } else if (r == 3 || r == kDialogCancelled) {
        game_nid0(ctx, kNidLeaveScene);
        leave_to(ctx, 9, 0);
      }
      break;
    }
    case 7: {
      const s32 r = as_s32(window_step(ctx));
      // Substep 8 waits for the window to close, resets it and returns to the question in substep
      // 4.
      if (r == 1 || r == kDialogCancelled) set_substep(8);
      break;
    }
    case 8:
      window_step(ctx);
      if (window_state() == kWindowClosed) {
        game_rel(ctx, kResetMainMenuWindow);
        set_substep(4);
      }
      break;
    case 9:
      // At frame 34, slot 16 is pinned to frame 35 in mode 0 so it stays on its last leaving
      // frame.
      if (slot_query(ctx, 16) == 34) slot_set_range(ctx, 16, 0, 35, 35);
      break;
    default: break;
  }
}

// --- windows ---

// In the game's order; the message text and the style bits follow the text
// look-up.
constexpr TitleStore kMainMenuWindow[] = {
    {84, 1, 0},    {172, 4, 1},   {176, 4, 1},  {144, 2, 6},           {146, 2, 6},  {148, 2, 5},
    {150, 2, 5},   {108, 2, 401}, {110, 2, 46}, {112, 4, 0xFFFFFFFF},  {88, 2, 40},  {90, 2, 224},
    {156, 4, 0xFF000000},         {160, 4, 0}};

// The window is initialised before the table's stores, and the flag mask keeps only bits 0x87C0.
// The function returns what RegisterWindow returns.
void title_reset_main_menu_window(SwapCtx* ctx) {
  game_rel(ctx, kInitWindow, kWindow);
  for (const TitleStore& s : kMainMenuWindow) title_store(kWindow, s);
  const u32 text = game_rel(ctx, kFirstMessageText, 69);
  guest_write16(kWindow + TitleWindow::flags, guest_read16(kWindow + TitleWindow::flags) & 0x87C0);
  guest_write32(kWindow + TitleWindow::text, text);
  swap_ret(ctx, game_rel(ctx, kRegisterWindow, kWindow));
}

// Mode, substep and screen time are reset before the window is built. The function returns the
// result of loading slot 15.
void title_setup_card_list_window(SwapCtx* ctx) {
  title_set_state16(S::mode, 0);
  title_set_state16(S::substep, 0);
  guest_write32(S::addr + S::screen_time, 0);
  guest_write16(title_window_style, 512);
  title_store64(title_tint, 0xFFFFFFFF'FFFFFFFFull);
  game_rel(ctx, kInitWindow, kWindow);
  const TitleStore before_style[] = {{206, 1, 10},  {108, 2, 320}, {110, 2, 133}, {112, 4, 0xFFFFFFFF},
                                     {144, 2, 1},   {146, 2, 2},   {148, 2, 18},  {150, 2, 18},
                                     {204, 2, 2},   {88, 2, 4},    {90, 2, 53}};
  for (const TitleStore& s : before_style) title_store(kWindow, s);
  // Between the two groups of stores, the low flag byte keeps its 0xF4 bits and gets 0x0A set.
  guest_write8(kWindow + TitleWindow::flags,
               static_cast<u8>((guest_read8(kWindow + TitleWindow::flags) & 0xF4) | 0x0A));
  const TitleStore after_style[] = {{248, 4, 0x000F0135},
                                    {268, 4, swap_mod(ctx, kCardListWindowFunction)},
                                    {172, 4, 0},
                                    {176, 4, 0},
                                    {272, 4, 0},
                                    {252, 4, swap_mod(ctx, kCardListWindowDraw)},
                                    {240, 2, 317},
                                    {242, 2, 16},
                                    {244, 4, 0}};
  for (const TitleStore& s : after_style) title_store(kWindow, s);
  game_rel(ctx, kRegisterWindow, kWindow);
  game_rel(ctx, kClearWorkBlock, title_work_block);
  swap_ret(ctx, game_rel(ctx, kSlotLoad, 15, 2, 0, 17));
}

// --- the options menu's kinds ---

constexpr u32 kCardListPlayer = 0x09B2B295, kCardListCharacter = 0x09B2B296;
// The player byte sits one byte into the card list and the character byte directly after it; case
// 6 passes both.
static_assert(kCardListPlayer == title_card_list + 1);

// Kinds 1–6 all end in substep 5. Kind 0 starts a load and kind 7 sets substep 1, both leaving the
// substep otherwise alone. Kind 1 builds the columns and sets step 2 before falling into kind 2's
// window setup. Kind 6 also starts helper 2 and marks the list busy. Any other kind does nothing
// beyond clearing the busy byte.
void title_enter_options_kind(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0) & 0xFFFFu;
  guest_write8(title_list_busy, 0);
  switch (kind) {
    case 0: game_rel(ctx, kStartLoadC); return;
    case 1:
      game_rel(ctx, kBuildCardColumns);
      title_set_state16(S::step, 2);
      [[fallthrough]];
    case 2: game_rel(ctx, kSetupCardListWindow); break;
    case 3: game_rel(ctx, kOptionsKind3); break;
    case 4: game_rel(ctx, kOptionsKind4); break;
    case 5: break;
    case 6:
      game_rel(ctx, kOptionsKind6, guest_read8(kCardListPlayer), guest_read8(kCardListCharacter));
      game_nid(ctx, kNidHelperStart, 2, guest_read32(title_heap));
      game_nid(ctx, kNidHelperStatus, 0);
      guest_write8(title_list_busy, 1);
      break;
    case 7: set_substep(1); return;
    default: return;
  }
  set_substep(5);
}

// --- the options block's columns ---

constexpr u32 kColumns = 20, kColumnSize = 16;
struct Column {
  static constexpr u32 kind = 0, second = 2, sub_kind = 4, value = 6, resource = 12;
};
// Column kinds whose resource follows the sub-kind rule in title_configure_column.
constexpr s32 kPlayerDecks = 1, kCardList = 41;

u32 column_entry(u32 column) {
  // The column number is sign-extended from 16 bits, and entries start 20 bytes into the block.
  // Example: column 2 is at block+52, column −1 at block+4.
  return guest_read32(title_options_block) + kColumns + kColumnSize * static_cast<u32>(static_cast<int16_t>(column));
}

void title_fill_column(SwapCtx* ctx) {
  const u32 column = static_cast<u32>(static_cast<int16_t>(swap_arg(ctx, 0)));
  // With no card owned, the defaults stand: owner 0 (the call's own result), character 2 and own
  // 1.
  u32 owner = game_rel(ctx, kAnyCardOwned);
  u32 character = 2, own = 1;
  if (owner) {
    game_nid(ctx, kNidCardStoreOpen, guest_read32(title_heap));
    character = game_nid(ctx, kNidCardCharacter);
    owner = game_nid(ctx, kNidCardOwner);
    // own becomes 0 only when the character value equals the card-list kind, 41.
    own = character != static_cast<u32>(kCardList);
  }
  const u32 deck = game_rel(ctx, kLastTypedEntryValue, character);
  const u32 resource = game_nid(ctx, kNidCardResource, 0, character);
  game_rel(ctx, kSetOptionsEntry, column, character, owner, own, deck, resource);
  // The count is set to 8 on every call, whatever the column.
  guest_write32(title_column_count, 8);
}

// A negative value keeps its field. The player's decks and the card list
// carry a portrait (sub-kind 0) or a resource like the other kinds (1).
void title_configure_column(SwapCtx* ctx) {
  if (!guest_read32(title_options_block)) return;  // absent: its allocation failed
  const u32 entry = column_entry(swap_arg(ctx, 0));
  const u32 kind = swap_arg(ctx, 1), second = swap_arg(ctx, 2), sub_kind = swap_arg(ctx, 3), value = swap_arg(ctx, 4);
  const u32 fields[] = {Column::kind, Column::second, Column::sub_kind, Column::value};
  const u32 values[] = {kind, second, sub_kind, value};
  // Each of the four fields is written only when its argument is non-negative as s32, so −1 leaves
  // that field as it was.
  for (int i = 0; i < 4; ++i)
    if (as_s32(values[i]) >= 0) guest_write16(entry + fields[i], static_cast<u16>(values[i]));
  // The choice below reads the stored kind, so a call passing kind −1 still follows the column's
  // earlier kind.
  const s32 stored_kind = guest_read_s16(entry + Column::kind);
  if (stored_kind == kCardList || stored_kind == kPlayerDecks) {
    const u32 stored_sub_kind = guest_read16(entry + Column::sub_kind);
    if (stored_sub_kind == 0) {
      // A value of 0 stores 0; otherwise the portrait for value − 1 is looked up and 4 is added to
      // its address.
      const u32 portrait = value ? game_nid(ctx, kNidPortrait, value - 1) + 4 : 0;
      guest_write32(entry + Column::resource, portrait);
      return;
    }
    // For these two kinds, a sub-kind other than 0 or 1 leaves the resource untouched; all other
    // kinds always take the resource looked up by value.
    if (stored_sub_kind != 1) return;
  }
  guest_write32(entry + Column::resource, game_nid(ctx, kNidColumnResource, value));
}

// --- the options image, the card list's buffers ---

void title_options_image_step(SwapCtx* ctx) {
  // Substep 7 loads slot 15 and moves to 8. Substep 8 waits for frame 17, loops frames 18–53 and
  // moves to 9. Substep 11 resets the slot to frame range 0–0 once it reaches frame 58.
  switch (title_state16(S::substep)) {
    case 7:
      game_rel(ctx, kSlotLoad, 15, 2, 0, 17);
      set_substep(8);
      break;
    case 8: start_loop_at(ctx, 15, 17, 18, 53, 8); break;
    case 11:
      if (slot_query(ctx, 15) == 58) slot_set_range(ctx, 15, 2, 0, 0);
      break;
    default: break;
  }
}

constexpr u32 kCardListFlags = 0x09B2B2B4, kCardListBuffer = 0x09B2B2AC, kCardListSecondBuffer = 0x09B2B2B0,
              kCardListPending = 0x09B2B2B8, kReceivedDecks = 0x09B2BC6C, kReceivedDecksSize = 1536;
static_assert(kCardListBuffer == title_card_list + 0x18);
// The mask 0xE0 at the end clears the low five flag bits.
constexpr u8 kBuffersHeld = 0x1E;

// One buffer is freed, yet every held flag is cleared, as the game does.
void title_free_card_list_buffers(SwapCtx* ctx) {
  // Returns early when none of the held bits is set. A nonzero argument frees the second buffer;
  // zero frees the first and zeroes the 1536-byte received-decks area. Either way, the 8 pending
  // bytes are cleared.
  const u32 second = swap_arg(ctx, 0);
  if (!(guest_read8(kCardListFlags) & kBuffersHeld)) return;
  const u32 heap = guest_read32(title_heap);
  if (second) {
    game_nid(ctx, kNidFree, heap, guest_read32(kCardListSecondBuffer));
  } else {
    game_nid(ctx, kNidFree, heap, guest_read32(kCardListBuffer));
    guest_zero(kReceivedDecks, kReceivedDecksSize);
  }
  guest_write8(kCardListFlags, guest_read8(kCardListFlags) & 0xE0);
  guest_zero(kCardListPending, 8);
}

// --- a text line ---

// The text's width in pixels (the game measures in 1/64 pixel).
s32 text_width(SwapCtx* ctx, u32 text) { return guest_sra(as_s32(game_nid(ctx, kNidTextWidth, text)), 6); }

// Mode 1 centres the text in its own width, also leftward when it is wider
// than the box; mode 3 centres only a narrower text and keeps the box.
void title_draw_centred_text(SwapCtx* ctx) {
  // Example with x 100 and w 200: for a text width of 120, mode 1 draws at 140 with width 120, and
  // mode 3 draws at 140 keeping box width 200. For a width of 260, mode 1 draws at 70, while mode
  // 3 stays at 100. Mode 0 draws a plain line in the given box, mode 2 a boxed one; other modes
  // draw nothing.
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), w = swap_arg(ctx, 3),
            text = swap_arg(ctx, 4), mode = swap_arg(ctx, 5);
  switch (mode) {
    case 0: swap_ret(ctx, game_rel(ctx, kDrawTextLine, cursor, x, y, w, text)); break;
    case 1: {
      const s32 width = text_width(ctx, text);
      const s32 left = guest_add(as_s32(x), guest_div(guest_sub(as_s32(w), width), 2));
      swap_ret(ctx, game_rel(ctx, kDrawTextLine, cursor, left, y, width, text));
      break;
    }
    case 2: swap_ret(ctx, game_rel(ctx, kDrawBoxedText, cursor, x, y, w, text)); break;
    case 3: {
      const s32 width = text_width(ctx, text);
      const s32 left = width < as_s32(w) ? guest_add(as_s32(x), guest_sra(guest_sub(as_s32(w), width), 1)) : as_s32(x);
      swap_ret(ctx, game_rel(ctx, kDrawBoxedText, cursor, left, y, w, text));
      break;
    }
    default: swap_ret(ctx, cursor); break;
  }
}

// Each replacement is registered at its module offset; SetupCardListWindow and ResetMainMenuWindow
// reuse the offsets this file also calls.
void swaps_init_title_g() {
  title_register("libtitle.ConfigureColumn", 0x1BB5C, title_configure_column);
  title_register("libtitle.FreeCardListBuffers", 0x1EBB0, title_free_card_list_buffers);
  title_register("libtitle.FillColumn", 0x211A8, title_fill_column);
  title_register("libtitle.OptionsImageStep", 0x1F2A8, title_options_image_step);
  title_register("libtitle.SetupCardListWindow", kSetupCardListWindow, title_setup_card_list_window);
  title_register("libtitle.EnterOptionsKind", 0x1E84C, title_enter_options_kind);
  title_register("libtitle.ResetMainMenuWindow", kResetMainMenuWindow, title_reset_main_menu_window);
  title_register("libtitle.MainMenuOwnStep", 0xC358, title_main_menu_own_step);
  title_register("libtitle.DrawCentredText", 0x1E0AC, title_draw_centred_text);
}
HM_STARTUP(swaps_init_title_g);

}  // namespace
