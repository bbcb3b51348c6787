// The main menu's drawing: its slots, the message window and the name plate;
// while a name is typed inline, the plate shows the text with a blinking
// caret and the message window the entry's prompt with the keys' hint.
#include "host/text_input.h"
#include "swaps/title/title_name_entry.h"

namespace {

using S = TitleScreenState;

constexpr u32 kSlotDraw = 0x662C, kDrawMenuArrow = 0x66BC, kStartFade = 0x49AC, kResetMainMenuWindow = 0xBEE0,
              kDrawCentredText = 0x1E0AC, kCentreAndRun = 0x4DF4, kDrawSpritePlain = 0x41A0;
constexpr u32 kNidTextSize = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989,
              kNidProfileName = 0x1BFCC25C, kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9,
              kNidWindowStep = 0x39ADDA9F, kNidPad = 0xF5E3080C, kNidButtonMask = 0x8171F765;

// Window 0 is the main menu's message window; these two asserts fix its text pointer and state
// byte at their guest addresses, which main_menu_name_entry writes and reads directly.
constexpr u32 kWindow = TitleWindows::addr;
constexpr u32 kWindowText = kWindow + TitleWindow::text, kWindowState = kWindow + TitleWindow::state;
static_assert(kWindowText == 0x09B2995C && kWindowState == 0x09B299C1);
// A window state at or above this value counts as open; main_menu_name_entry keeps stepping the
// window until it gets there.
constexpr u8 kWindowOpen = 3;

// Each buffer holds its unit limit plus a terminating 0 in UTF-16: 127 units × 2 + 2 = 256 bytes,
// and 31 × 2 + 2 = 64 bytes.
constexpr u32 kPromptBytes = 256, kPromptUnits = 127;
constexpr u32 kNameBytes = 64, kNameUnits = 31;
constexpr char16_t kHint[] = u"  (Enter: OK, Esc: cancel)";

// Writes at most max_units units of text and a terminating 0.
void put_units(u32 addr, const std::u16string& text, u32 max_units) {
  // Example: a 40-unit text with max_units 31 writes units 0–30 at addr … addr+60 and the 0 at
  // addr+62.
  const u32 n = std::min<u32>(static_cast<u32>(text.size()), max_units);
  for (u32 i = 0; i < n; ++i) guest_write16(addr + 2 * i, text[i]);
  guest_write16(addr + 2 * n, 0);
}

u32 draw_menu_slots(SwapCtx* ctx, u32 cursor) {
  // Slots 6, 5 and 16 are drawn in that order, each call taking the cursor the previous one
  // returned.
  for (u32 slot : {6u, 5u, 16u}) cursor = game_rel(ctx, kSlotDraw, cursor, slot);
  return cursor;
}

// Text address 0: the profile's name as the system has it.
u32 draw_name_plate(SwapCtx* ctx, u32 cursor, u32 text) {
  // The plate sprite is drawn first, then text size, colour and mode are set, then the text goes
  // through DrawCentredText in mode 2, its boxed path.
  cursor = game_rel(ctx, kDrawSpritePlain, cursor, 1, 116, 175, 197);
  game_nid(ctx, kNidTextSize, 15, 15);
  game_nid(ctx, kNidTextColour, 0xFF000000u);
  game_nid(ctx, kNidTextMode, 1);
  if (!text) text = game_nid(ctx, kNidProfileName);
  return game_rel(ctx, kDrawCentredText, cursor, 194, 201, 108, text, 2);
}

// A full text shows no caret; a limit of 0 or less never counts as full.
std::u16string shown_name(const std::u16string& text, bool caret, int max_len) {
  // Example: with max_len 8, "ABC" becomes "ABC_"; an 8-unit text gets no caret; with max_len 0
  // the caret is always added while it blinks on.
  const bool room = max_len <= 0 || text.size() < static_cast<size_t>(max_len);
  return caret && room ? text + u"_" : text;
}

u32 draw_typed_name(SwapCtx* ctx, u32 cursor) {
  std::u16string text, prompt;
  bool caret = false;
  int max_len = 0;
  // Without a prompt buffer, or while no inline entry reports state, nothing is drawn and the
  // cursor comes back unchanged.
  if (!title_name_prompt || !text_input_inline_state(&text, &caret, &prompt, &max_len)) return cursor;
  cursor = draw_menu_slots(ctx, cursor);
  GuestScratch name(ctx, kNameBytes);
  put_units(name.addr, shown_name(text, caret, max_len), kNameUnits);
  cursor = draw_name_plate(ctx, cursor, name.addr);
  // The message window shows the prompt text that main_menu_name_entry stored in window 0.
  return game_rel(ctx, kCentreAndRun, cursor, kWindow, 0);
}

u32 draw_menu(SwapCtx* ctx, u32 cursor) {
  cursor = draw_menu_slots(ctx, cursor);
  // Substep 4 adds the plate; substeps 0–2 stop after the slots, and the later ones add slot 13
  // and the menu arrow.
  const u16 substep = title_state16(S::substep);
  if (substep == 4) cursor = draw_name_plate(ctx, cursor, 0);
  if (substep <= 2) return cursor;
  cursor = game_rel(ctx, kSlotDraw, cursor, 13);
  cursor = game_rel(ctx, kDrawMenuArrow, cursor, 0);
  // Substeps 4, 5, 9 and 10 run window 0 with argument 0, and 6–8 with argument 1; substep 3 and
  // any others get no window.
  switch (substep) {
    case 4: case 5: case 9: case 10: return game_rel(ctx, kCentreAndRun, cursor, kWindow, 0);
    case 6: case 7: case 8: return game_rel(ctx, kCentreAndRun, cursor, kWindow, 1);
    default: return cursor;
  }
}

void title_draw_main_menu(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  // Step 1 is the menu itself, step 2 the inline name entry; any other step draws nothing and
  // returns the cursor.
  switch (title_state16(S::step)) {
    case 1: return swap_ret(ctx, draw_menu(ctx, cursor));
    case 2: return swap_ret(ctx, draw_typed_name(ctx, cursor));
    default: return swap_ret(ctx, cursor);
  }
}

void swaps_init_title_m() { title_register("libtitle.DrawMainMenu", 0xC73C, title_draw_main_menu); }
HM_STARTUP(swaps_init_title_m);

}  // namespace

// On the first call this allocates the prompt buffer from the title heap, starts a fade, resets
// window 0, fills in the prompt with the key hint and points the window at it. If the allocation
// fails, title_name_prompt stays 0, so the next call tries again. Later calls only step the window
// or poll the pad.
void main_menu_name_entry(SwapCtx* ctx, const std::u16string& prompt) {
  if (!title_name_prompt) {
    const u32 buffer = game_nid(ctx, kNidAllocate, guest_read32(title_heap), kPromptBytes);
    title_name_prompt = buffer;
    if (!buffer) return;
    game_rel(ctx, kStartFade, 0, 1, 0xFF000000u, 16);
    game_rel(ctx, kResetMainMenuWindow);
    put_units(buffer, prompt + kHint, kPromptUnits);
    guest_write32(kWindowText, buffer);
  }
  // The typing ends from the pad only once the window is open.
  if (guest_read8(kWindowState) < kWindowOpen) {
    game_nid(ctx, kNidWindowStep, kWindow);
    return;
  }
  // The pressed-buttons word is read at offset 4 of the pad record; a match with mask 0 ends the
  // entry with true, a match with mask 1 with false.
  const u32 pressed = guest_read32(game_nid(ctx, kNidPad) + 4);
  if (pressed & game_nid(ctx, kNidButtonMask, 0))
    text_input_end(true);
  else if (pressed & game_nid(ctx, kNidButtonMask, 1))
    text_input_end(false);
}

// Returns 0 when no buffer is held. Otherwise window 0 is reset before the buffer is freed, and
// the global is cleared so draw_typed_name stops drawing.
u32 title_free_name_prompt(SwapCtx* ctx) {
  if (!title_name_prompt) return 0;
  game_rel(ctx, kResetMainMenuWindow);
  const u32 result = game_nid(ctx, kNidFree, guest_read32(title_heap), title_name_prompt);
  title_name_prompt = 0;
  return result;
}
