// The main menu (screen 8) and the routines many title screens share: the
// yes/no answer from the pad, message texts of the current language, centring
// a window, thin sprite and text wrappers; the helper modules that run some
// title screens (load, start, stop and unload); the sub lists 5 and 6 opened
// over the title list; and the card screens' options block, card columns,
// last deck of a character and labels.
#include "swaps/title/title_main_menu.h"

#include <cstdio>
#include <iterator>

#include "host/gfx_settings.h"
#include "swaps/title/title_lists.h"

namespace {

using S = TitleScreenState;
using L = TitleList;

// Module functions.
constexpr u32 kSlotLoad = 0x64DC, kResetMainMenuWindow = 0xBEE0, kBuildMainMenu = 0xBE6C,
              kMainMenuOwnStep = 0xC358, kMainMenuNameStep = 0xC8F4, kMainMenuLeaving = 0xC9F4,
              kSwitchScreen = 0x2700, kCurrentLogoResource = 0x40D4, kMessageRecord = 0x4174,
              kDrawFrame = 0xDF28, kDrawMessageText = 0x6D8C, kStartLoadedModule = 0x6988,
              kUnloadHelperModule = 0x6A10, kInitList = 0x4E60, kResetList = 0x55C0, kListUpdate = 0x4FAC,
              kSlot13Progress = 0x7A8, kRequestScreen16 = 0x4B50, kListBackToThree = 0x559C,
              kInitOptionsBlock = 0x1B6C0, kConfigureColumn = 0x1BB5C, kSetOptionsEntry = 0x1BC50,
              kSetOptionsByte = 0x1BB4C, kFillColumn = 0x211A8, kLastTypedEntryValue = 0x2188C,
              kBuildCardListEntries = 0x2154C, kDrawTextPanel = 0xEB10, kOptionsImageStep = 0x1F2A8,
              kOptionsPageStep = 0x1FAA8;
// Completion functions handed to the loads.
constexpr u32 kLoadDoneA = 0x1DF0, kLoadDoneB = 0x189C, kLoadDoneC = 0x21058;
// Module image: the helper modules' file names.
constexpr u32 kModuleNameA = 0x2A9BC, kModuleNameB = 0x2A980, kModuleNameC = 0x2C83C;

// Imports.
constexpr u32 kNidMenuSounds = 0xBE3756D0, kNidLeaveScene = 0xA045CACE, kNidPad = 0xF5E3080C,
              kNidButtonMask = 0x8171F765, kNidSound = 0x2AE3C0AD, kNidArchiveEntry = 0xC6C15111,
              kNidText = 0xE58C0FDC, kNidFormatNumber = 0xE50B9594, kNidNumberText = 0xAD0E1E03,
              kNidDrawWindow = 0xEF9B5D06, kNidFontSize = 0x942B03D0, kNidTextColour = 0x60B55A50,
              kNidTextMode = 0xC9D9E989;
// Imports for the helper-module loads, the character and limit list screens, the helper frame, and
// the sub lists' language check and choice sound.
constexpr u32 kNidLoadModule = 0x2BACAD04, kNidBusyLoads = 0x13A4081A, kNidCharListStart = 0x0B63A183,
              kNidCharListStatus = 0xFD65B042, kNidLimitListStart = 0xE69A45D2,
              kNidLimitListStatus = 0x56E1CA7A, kNidHelperFrame = 0x780BA2AD, kNidLanguage = 0x31454993,
              kNidChoiceSound = 0x6367AE39;
// Imports for the options block's memory and the card column count; the free call gets the heap
// word the block keeps at offset 0.
constexpr u32 kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9, kNidCardColumnCount = 0x1BFCC25C;

// Sound ids for the sound import: confirm and cancel come from the yes/no answer, choice from the
// sub lists.
enum Sound : u32 { kSoundConfirm = 25107, kSoundCancel = 25108, kSoundChoice = 600 };
// A pad bit tested directly in the pressed word, with no mask query.
constexpr u32 kStart = 0x08;
// Values that title_dialog_answer returns; kAnswerNone has all bits set (-1 as signed) and means
// no relevant button this frame.
enum Answer : u32 { kAnswerStart = 0, kAnswerConfirm = 1, kAnswerCancel = 2, kAnswerNone = 0xFFFFFFFF };
// The kListUpdate result for a cancelled sub list, compared after a cast to signed.
constexpr s32 kCancelled = -2;
// The screen size that title_centre_and_run centres windows in.
constexpr u32 kScreenWidth = 480, kScreenHeight = 272;
constexpr u32 kWhite = 0xFFFFFFFF, kGrey = 0xFF808080, kBlack = 0xFF000000;

// Sign-extends the low halfword: 0x0000FFFE gives -2 and 0x12340005 gives 5.
s32 sign16(u32 v) { return static_cast<int16_t>(static_cast<u16>(v)); }
// Adds n to a 16-bit state field by reading it and storing the sum.
void add_state16(u32 field, u32 n) { title_set_state16(field, title_state16(field) + n); }

// --- the main menu ---

void title_enter_main_menu(SwapCtx* ctx) {
  // Step is held at 0 while the menu is built; only after kBuildMainMenu returns is it set to 1,
  // which title_main_menu_step sends to the menu's own step.
  title_set_state16(S::step, 0);
  title_set_state16(S::substep, 0);
  title_set_state16(S::mode, 0);
  title_set_state16(S::screen, 8);
  guest_write32(S::addr + S::screen_time, 0);
  game_rel(ctx, kBuildMainMenu);
  title_set_state16(S::step, 1);
}

void title_build_main_menu(SwapCtx* ctx) {
  struct SlotLoad {
    u32 slot, last;
  };
  // Each slot is loaded with 2 and 0 plus its own last value: slots 5 and 6 take 480, slot 13
  // takes 16 and slot 16 takes 20.
  constexpr SlotLoad kSlots[] = {{5, 480}, {6, 480}, {13, 16}, {16, 20}};
  // The window reset runs before the slot loads and the menu sounds.
  game_rel(ctx, kResetMainMenuWindow);
  for (const SlotLoad& s : kSlots) game_rel(ctx, kSlotLoad, s.slot, 2, 0, s.last);
  game_nid(ctx, kNidMenuSounds, 5);
}

void title_main_menu_step(SwapCtx* ctx) {
  // Steps 1 and 2 run the menu's own step and its name step each frame. Step 3 waits until
  // kMainMenuLeaving returns non-zero, then leaves the scene and switches to screen 9, step 0. Any
  // other step does nothing.
  switch (title_state16(S::step)) {
    case 1: game_rel(ctx, kMainMenuOwnStep, 0); break;
    case 2: game_rel(ctx, kMainMenuNameStep, 0); break;
    case 3:
      if (game_rel(ctx, kMainMenuLeaving)) {
        game_nid(ctx, kNidLeaveScene);
        game_rel(ctx, kSwitchScreen, 9, 0);
      }
      break;
    default: break;
  }
}

// START answers at once, before the confirm mask is asked for.
void title_dialog_answer(SwapCtx* ctx) {
  // The word at offset 4 of the pad block is the set of buttons pressed, read each frame.
  const u32 pressed = guest_read32(game_nid(ctx, kNidPad) + 4);
  const bool start = pressed & kStart;
  // Mask 0 is the confirm set and mask 1 the cancel set. Confirm is checked first, so a frame that
  // presses both answers confirm. START short-circuits the mask query.
  if (start || (pressed & game_nid(ctx, kNidButtonMask, 0))) {
    game_nid(ctx, kNidSound, kSoundConfirm);
    // START and confirm play the same sound but return 0 and 1, so callers can tell them apart.
    swap_ret(ctx, start ? kAnswerStart : kAnswerConfirm);
  } else if (pressed & game_nid(ctx, kNidButtonMask, 1)) {
    game_nid(ctx, kNidSound, kSoundCancel);
    swap_ret(ctx, kAnswerCancel);
  } else {
    swap_ret(ctx, kAnswerNone);
  }
}

// --- message texts ---

u32 message_text(SwapCtx* ctx, u32 id, u32 table) {
  // The archive comes from kCurrentLogoResource and the record from kMessageRecord for the given
  // table. The text lookup then takes that archive entry and the id.
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  const u32 record = game_rel(ctx, kMessageRecord, table);
  return game_nid(ctx, kNidText, game_nid(ctx, kNidArchiveEntry, archive, record), id);
}

// The same lookup with the table fixed at 0.
void title_first_message_text(SwapCtx* ctx) { swap_ret(ctx, message_text(ctx, swap_arg(ctx, 0), 0)); }

// Texts 118 and 119 hold a number: formatted into the message block.
void title_message_text(SwapCtx* ctx) {
  const u32 id = swap_arg(ctx, 0), table = swap_arg(ctx, 1);
  const u32 text = message_text(ctx, id, table);
  // Every other id returns the raw text pointer.
  if (id != 118 && id != 119) {
    swap_ret(ctx, text);
    return;
  }
  // The halfword at offset 0x11EC of the work block becomes text and is formatted with the message
  // into the shared title_message_block, which is returned. A later call overwrites the earlier
  // result.
  const u32 number = game_nid(ctx, kNidNumberText, guest_read16(title_work_block + 0x11EC));
  game_nid(ctx, kNidFormatNumber, title_message_block, text, number);
  swap_ret(ctx, title_message_block);
}
static_assert(title_work_block + 0x11EC == 0x09B2B290);

// --- windows and drawing wrappers ---

// The cursor word lies at the top of the 32-byte block (entry sp - 4), where
// the window call advances it.
void title_centre_and_run(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), window = swap_arg(ctx, 1), centre = swap_arg(ctx, 2), pass = swap_arg(ctx, 3);
  GuestScratch block(ctx, 32);
  // This is block.addr + 28, the last word of the 32 bytes.
  const u32 cursor_word = block.addr + 32 - 4;
  guest_write32(cursor_word, cursor);
  // Centring example: width 200 and height 100 give x = (480-200)/2 = 140 and y = (272-100)/2 =
  // 86. A window wider than the screen gets a negative x, stored as its 16-bit pattern.
  if (centre) {
    const s32 width = guest_read16(window + TitleWindow::width), height = guest_read16(window + TitleWindow::height);
    guest_write16(window + TitleWindow::x, static_cast<u16>((static_cast<s32>(kScreenWidth) - width) / 2));
    guest_write16(window + TitleWindow::y, static_cast<u16>((static_cast<s32>(kScreenHeight) - height) / 2));
  }
  // The draw call advances the cursor word in place, so the value returned is the cursor as it
  // stands after the call.
  game_nid(ctx, kNidDrawWindow, cursor_word, window, centre, pass);
  swap_ret(ctx, guest_read32(cursor_word));
}

// The caller's ninth argument is copied to the bottom of a 32-byte block,
// where DrawFrame reads its own.
void title_forward_to_card_list(SwapCtx* ctx) {
  // The eight register arguments pass straight through; only the stack argument needs the scratch
  // block.
  u32 a[8];
  for (int i = 0; i < 8; ++i) a[i] = swap_arg(ctx, i);
  const u32 ninth = swap_stack_arg(ctx, 0);
  GuestScratch block(ctx, 32);
  guest_write32(block.addr, ninth);
  swap_ret(ctx, game_rel(ctx, kDrawFrame, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
}

void title_draw_styled_text(SwapCtx* ctx) {
  u32 a[8];
  for (int i = 0; i < 8; ++i) a[i] = swap_arg(ctx, i);
  // The two stack arguments become title_draw_message's text height and colour, and register
  // argument 7 becomes its text width.
  const u32 text_height = swap_stack_arg(ctx, 0), colour = swap_stack_arg(ctx, 1);
  swap_ret(ctx, title_draw_message(ctx, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], text_height, colour));
}

// Builds the shared sprite request from arguments 1 to 4 (kind, index, x, y). The drawn size and
// the last two values default to -1 and the colour to opaque white. Argument 0 is passed
// separately by the callers.
TitleImageDraw sprite_of(const SwapCtx* ctx) {
  TitleImageDraw d{};
  d.kind = swap_arg(ctx, 1);
  d.index = swap_arg(ctx, 2);
  d.x = static_cast<s32>(swap_arg(ctx, 3));
  d.y = static_cast<s32>(swap_arg(ctx, 4));
  d.drawn_width = d.drawn_height = -1;
  d.arg6 = d.arg7 = -1;
  d.colour = 0xFFFFFFFF;
  return d;
}

// The plain draw uses only the defaults from sprite_of.
void title_draw_sprite_plain(SwapCtx* ctx) { swap_ret(ctx, title_draw_image(ctx, swap_arg(ctx, 0), sprite_of(ctx))); }

// The last two values are halfwords, as the game's sprite call reads them.
void title_draw_sprite_at(SwapCtx* ctx) {
  TitleImageDraw d = sprite_of(ctx);
  d.du = static_cast<s32>(swap_arg(ctx, 5));
  d.dv = static_cast<s32>(swap_arg(ctx, 6));
  // Register argument 7 is sign-extended from its low halfword, so 0xFFFF gives -1, the same as
  // the default. The next value is the signed halfword at the stack pointer.
  d.arg6 = sign16(swap_arg(ctx, 7));
  d.arg7 = guest_read_s16(ctx->cpu->gpr[R_SP]);
  swap_ret(ctx, title_draw_image(ctx, swap_arg(ctx, 0), d));
}

// --- helper modules ---

// Step 0 with next step 1, in one store.
void restart_steps() { guest_write32(S::addr + S::step, 0x00010000); }

void load_helper_module(SwapCtx* ctx, u32 name, u32 done) {
  // The file name and the completion function are both relocated to the module before the load is
  // asked for. The busy-loads count is then set to 1; completions B and C set it back to 0.
  game_nid(ctx, kNidLoadModule, 2, swap_mod(ctx, name), swap_mod(ctx, done));
  game_nid(ctx, kNidBusyLoads, 1);
}

void title_start_load_a(SwapCtx* ctx) {
  const u32 screen = swap_arg(ctx, 0);
  restart_steps();
  // Loader A also records the screen it was asked for; completion A later moves step to next_step,
  // which restart_steps set to 1.
  title_set_state16(S::screen, screen);
  title_set_state16(S::substep, 0);
  load_helper_module(ctx, kModuleNameA, kLoadDoneA);
}

void title_start_load_b(SwapCtx* ctx) {
  // Completion B sets step to 1 directly, without reading next_step.
  title_set_state16(S::substep, 0);
  restart_steps();
  load_helper_module(ctx, kModuleNameB, kLoadDoneB);
}

// Once per mode 0: the load's completion puts mode back to 0.
void title_start_load_c(SwapCtx* ctx) {
  // Mode works as a guard. The first call loads and raises mode to 1, and later calls return at
  // once until completion C sets mode back to 0.
  if (title_state16(S::mode) != 0) return;
  load_helper_module(ctx, kModuleNameC, kLoadDoneC);
  add_state16(S::mode, 1);
}

// The completions: a module that did not start leaves everything as it was.
bool start_loaded(SwapCtx* ctx, u32 a0, u32 module) {
  // A zero result from kStartLoadedModule returns 0 to the caller and changes no state.
  if (game_rel(ctx, kStartLoadedModule, a0, module)) return true;
  swap_ret(ctx, 0);
  return false;
}

void title_load_done_a(SwapCtx* ctx) {
  const u32 a0 = swap_arg(ctx, 0), module = swap_arg(ctx, 1);
  if (!start_loaded(ctx, a0, module)) return;
  guest_write32(title_loaded_module, module);
  title_set_state16(S::step, title_state16(S::next_step));
  swap_ret(ctx, 1);
}

void title_load_done_b(SwapCtx* ctx) {
  const u32 a0 = swap_arg(ctx, 0), module = swap_arg(ctx, 1);
  if (!start_loaded(ctx, a0, module)) return;
  title_set_state16(S::step, 1);
  guest_write32(title_loaded_module, module);
  // Clears the busy count and marks the list busy, so title_limit_list_step runs the helper frame.
  game_nid(ctx, kNidBusyLoads, 0);
  guest_write8(title_list_busy, 1);
  swap_ret(ctx, 1);
}

void title_load_done_c(SwapCtx* ctx) {
  const u32 a0 = swap_arg(ctx, 0), module = swap_arg(ctx, 1);
  if (!start_loaded(ctx, a0, module)) return;
  guest_write32(title_loaded_module, module);
  game_nid(ctx, kNidBusyLoads, 0);
  // Setting substep and mode back to 0 lets title_start_load_c load again.
  title_set_state16(S::substep, 0);
  title_set_state16(S::mode, 0);
  title_set_state16(S::step, 1);
  swap_ret(ctx, 1);
}

// Two bits of title_flags. Starting a module clears both and then sets 0x10; unloading tests and
// clears only 0x10.
constexpr u8 kHelperBits = 0x30, kHelperRunning = 0x10;

// The start argument, the word 1, lies at the top of a 32-byte block.
void title_start_loaded_module(SwapCtx* ctx) {
  const u32 module = swap_arg(ctx, 1);
  // A zero or negative module id (an error when read as signed) returns 0 without touching any
  // state.
  if (static_cast<s32>(module) <= 0) {
    swap_ret(ctx, 0);
    return;
  }
  GuestScratch block(ctx, 32);
  const u32 argument = block.addr + 32 - 4;
  guest_write32(argument, 1);
  guest_write32(title_loaded_module, module);
  // Example: flags 0x35 become (0x35 & ~0x30) | 0x10 = 0x15.
  guest_write8(title_flags, static_cast<u8>((guest_read8(title_flags) & ~kHelperBits) | kHelperRunning));
  // The start call gets a 4-byte argument that points at the word 1.
  game_import(ctx, "sceKernelStartModule", module, 4, argument, 0, 0);
  swap_ret(ctx, 1);
}

void title_unload_helper_module(SwapCtx* ctx) {
  // Only a running helper is stopped. Clearing the bit first makes a second call return at once.
  if (!(guest_read8(title_flags) & kHelperRunning)) return;
  guest_write8(title_flags, static_cast<u8>(guest_read8(title_flags) & ~kHelperRunning));
  GuestScratch block(ctx, 32);
  const u32 status = block.addr + 32 - 4;
  // The stop call writes its status into the scratch word; the caller receives the unload result.
  game_import(ctx, "sceKernelStopModule", guest_read32(title_loaded_module), 0, 0, status, 0);
  swap_ret(ctx, game_import(ctx, "sceKernelUnloadModule", guest_read32(title_loaded_module)));
}

// The helper module's screen has ended: back to the title screens.
void leave_helper_screen(SwapCtx* ctx, u32 screen, u32 step) {
  // List busy is cleared first so the helper frame stops running, then the module is unloaded and
  // the screen switched.
  guest_write8(title_list_busy, 0);
  game_rel(ctx, kUnloadHelperModule);
  game_rel(ctx, kSwitchScreen, screen, step);
}

void title_char_list_step(SwapCtx* ctx) {
  switch (title_state16(S::step)) {
    case 1:
      // Step 1 starts the list with the heap word, polls once and moves to step 2. Step 2 polls
      // each frame until the status is 1 or 2, then returns to screen 9, step 6.
      game_nid(ctx, kNidCharListStart, 0, guest_read32(title_heap));
      game_nid(ctx, kNidCharListStatus);
      title_set_state16(S::step, 2);
      break;
    case 2: {
      const u32 status = game_nid(ctx, kNidCharListStatus);
      if (status == 1 || status == 2) leave_helper_screen(ctx, 9, 6);
      break;
    }
    default: break;
  }
}

// 41 when the helper module asks for screen 20; otherwise the screen, read
// after any switch.
void title_limit_list_screen(SwapCtx* ctx) {
  const u32 step = title_state16(S::step);
  // Step 0 clears last_step and returns the screen without starting anything.
  if (step == 0) {
    title_set_state16(S::last_step, 0);
    swap_ret(ctx, static_cast<u32>(sign16(title_state16(S::screen))));
    return;
  }
  if (step == 1) {
    // The start runs only in step 1, which moves to step 2 before the status poll below, so it
    // runs once.
    game_nid(ctx, kNidLimitListStart, 0, guest_read32(title_heap));
    add_state16(S::step, 1);
  }
  constexpr u32 kToScreen20 = 41;
  bool to_screen_20 = false;
  // Status 2 leaves for screen 20, step 2. Status 1 does what leave_helper_screen does but sets
  // list kind 4 between the unload and the switch to screen 9, step 6. Status 0 marks the list
  // busy so the helper frame keeps running.
  switch (game_nid(ctx, kNidLimitListStatus)) {
    case 2:
      leave_helper_screen(ctx, 20, 2);
      to_screen_20 = true;
      break;
    case 1:
      guest_write8(title_list_busy, 0);
      game_rel(ctx, kUnloadHelperModule);
      guest_write32(title_list_kind, 4);
      game_rel(ctx, kSwitchScreen, 9, 6);
      break;
    case 0: guest_write8(title_list_busy, 1); break;
    default: break;
  }
  // last_step records the step after any change made above.
  title_set_state16(S::last_step, title_state16(S::step));
  swap_ret(ctx, to_screen_20 ? kToScreen20 : static_cast<u32>(sign16(title_state16(S::screen))));
}

void title_limit_list_step(SwapCtx* ctx) {
  // The helper frame runs only while list busy is set, by completion B or by limit-list status 0.
  if (guest_read8(title_list_busy)) game_nid(ctx, kNidHelperFrame);
}

void title_list_back_to_three(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0);
  // Only state 4 returns to kListActive; any other state is left as it is.
  if (guest_read8(list + L::state) == 4) guest_write8(list + L::state, kListActive);
}

// --- the sub lists ---

void title_build_sub_list5(SwapCtx* ctx) { title_build_sub_list(ctx, kTitleSubList5); }
void title_build_sub_list6(SwapCtx* ctx) { title_build_sub_list(ctx, kTitleSubList6); }
// Declares the guest ranges the sub list builders write: the whole state block, 12 bytes starting
// at the title list's row colour, and the whole sub list.
void title_build_sub_list_writes(SwapCtx*, SwapRanges* ranges) {
  ranges->add(S::addr, S::size);
  ranges->add(title_list + L::row_colour, 12);
  ranges->add(title_sub_list, L::size);
}

// A choice: the next screen is requested behind a fade.
void title_sub_list_choose(SwapCtx* ctx, bool sound, u32 screen, u32 step) {
  // Substep goes to 1 after the request, which stops title_sub_list_input from taking further
  // choices.
  if (sound) game_nid(ctx, kNidChoiceSound, kSoundChoice);
  game_rel(ctx, kRequestScreen16, 1, screen, step);
  add_state16(S::substep, 1);
}

using Choice = void (*)(SwapCtx*, s32);

void title_sub_list5_choice(SwapCtx* ctx, s32 choice) {
  // Choices 0 and 1 go to screens 20 and 21 at step 0. Other non-negative results do nothing, and
  // kCancelled returns to the title list.
  if (choice == 0 || choice == 1) title_sub_list_choose(ctx, true, 20 + static_cast<u32>(choice), 0);
  if (choice == kCancelled) swap_ret(ctx, title_sub_list_cancel(ctx));
}

void title_sub_list6_choice(SwapCtx* ctx, s32 choice) {
  struct Row {
    bool sound;
    u32 screen, step;
  };
  // Row i serves choice i. Choice 2 plays the sound and requests screen 24 with step 0xFFFFFFFF;
  // choice 6 is silent and goes to screen 6.
  constexpr Row kRows[] = {{true, 22, 0},  {false, 23, 0}, {true, 24, 0xFFFFFFFF}, {false, 25, 0},
                           {true, 26, 0},  {true, 36, 0},  {false, 6, 0}};
  // The bounds check keeps negative results (no choice, kCancelled) and anything past row 6 out of
  // the table.
  if (choice >= 0 && choice < static_cast<s32>(std::size(kRows))) {
    const Row& r = kRows[choice];
    title_sub_list_choose(ctx, r.sound, r.screen, r.step);
  }
  if (choice == kCancelled) swap_ret(ctx, title_sub_list_cancel(ctx));
}

// Both lists are updated each frame; the sub list takes input only while slot
// 13 is at most in its loop and no choice was made.
void title_sub_list_input(SwapCtx* ctx, Choice choose) {
  const u32 progress = game_rel(ctx, kSlot13Progress);
  // The title list is updated with 2 on every frame, before the early return, so it keeps running
  // beneath the sub list.
  game_rel(ctx, kListUpdate, title_list, 2);
  if (static_cast<s32>(progress) > 2 || title_state16(S::substep) != 0) return;
  // Progress 0 updates the sub list with 1, while progress 1 or 2 updates it with 0. Progress 3 or
  // more skips the sub list's input.
  const u32 choice = game_rel(ctx, kListUpdate, title_sub_list, progress ? 1 : 0);
  choose(ctx, static_cast<s32>(choice));
}

void title_sub_list5_input(SwapCtx* ctx) { title_sub_list_input(ctx, title_sub_list5_choice); }
void title_sub_list6_input(SwapCtx* ctx) { title_sub_list_input(ctx, title_sub_list6_choice); }

// --- the options block and the card columns ---

constexpr u32 kOptionsBlockSize = 108, kOptionsByte = 0x11, kColumnValues = 0x1C, kColumnSize = 16;

// Reads the block pointer saved by title_new_options_block; it is 0 when there is no block.
u32 options_block() { return guest_read32(title_options_block); }

// Without memory the block is absent (its word 0): nothing is set up, the
// functions that fill it write nothing and v0 stays the allocator's 0.
void title_new_options_block(SwapCtx* ctx) {
  const u32 heap = swap_arg(ctx, 0), value = swap_arg(ctx, 1), kind = swap_arg(ctx, 2);
  const u32 block = game_nid(ctx, kNidAllocate, heap, kOptionsBlockSize);
  // The pointer is stored even when it is 0, so the other options functions see that there is no
  // block.
  guest_write32(title_options_block, block);
  if (!block) {
    static bool told = false;
    swap_tell_once(told, "[decomp] libtitle.NewOptionsBlock: sem memoria para o bloco das opcoes\n");
    return;
  }
  guest_zero(block, kOptionsBlockSize);
  // The first word keeps the heap, which title_free_options_block uses again; the second keeps the
  // value argument.
  guest_write32(block, heap);
  guest_write32(block + 4, value);
  // The kind chooses how kInitOptionsBlock sets up the block, and its result is returned.
  swap_ret(ctx, game_rel(ctx, kInitOptionsBlock, kind));
}

void title_free_options_block(SwapCtx* ctx) {
  const u32 block = options_block();
  if (!block) return;
  // Frees the block with the heap saved in its first word and returns the free call's result.
  swap_ret(ctx, game_nid(ctx, kNidFree, guest_read32(block), block));
}

void title_set_options_byte(SwapCtx* ctx) {
  if (const u32 block = options_block()) guest_write8(block + kOptionsByte, static_cast<u8>(swap_arg(ctx, 0)));
}

void title_set_options_entry(SwapCtx* ctx) {
  u32 a[8];
  for (int i = 0; i < 8; ++i) a[i] = swap_arg(ctx, i);
  const u32 block = options_block();
  if (!block) return;
  const u32 r = game_rel(ctx, kConfigureColumn, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  // After kConfigureColumn runs, a non-zero a[5] is stored in the value slot of the column given
  // by the sign-extended a[0]. Column 2, for example, is written at 0x1C + 32 = 0x3C.
  if (a[5]) guest_write32(block + kColumnValues + kColumnSize * static_cast<u32>(sign16(a[0])), a[5]);
  swap_ret(ctx, r);
}

// The count is asked for before the player's last deck.
void title_build_card_columns(SwapCtx* ctx) {
  const u32 count = game_nid(ctx, kNidCardColumnCount);
  // Column 0's entry takes the kLastTypedEntryValue result for character 1 as a[4] and the count
  // as a[5], so a non-zero count lands in column 0's value slot. Columns 1 to 3 are filled next,
  // and then the options byte is set to 4.
  game_rel(ctx, kSetOptionsEntry, 0, 1, 0, 0, game_rel(ctx, kLastTypedEntryValue, 1), count);
  for (u32 column = 1; column <= 3; ++column) game_rel(ctx, kFillColumn, column);
  game_rel(ctx, kSetOptionsByte, 4);
}

constexpr u32 kCardListFlags = 0x09B2B2B4;
static_assert(kCardListFlags == title_card_list + 0x20);

// The mask 0xE1 clears bits 1 to 4 (0x1E) and keeps the rest; 0xFF becomes 0xE1.
void title_clear_card_flags(SwapCtx*) { guest_write8(kCardListFlags, guest_read8(kCardListFlags) & 0xE1); }

void title_clear_work_block(SwapCtx* ctx) {
  const u32 block = swap_arg(ctx, 0);
  // Zeroes kTitleWorkBlockSize bytes and returns the same pointer.
  guest_zero(block, kTitleWorkBlockSize);
  swap_ret(ctx, block);
}

// --- the last deck of a character ---

constexpr u32 kDeckEntries = 0x09B2B432, kDeckEntryCount = 0x09B2C26C, kDeckEntrySize = 6, kDeckEntryDeck = 2;

// An inclusive range of deck numbers.
struct DeckRange {
  u32 first, last;
};

// The decks a character's list may end with; false for the characters the
// game does not check.
bool expected_decks(u32 character, DeckRange* range) {
  // Characters 2 to 39 each own six consecutive decks: character 2 gives 1..6 and character 39
  // gives 223..228. Characters 41 to 142, except 85, own one deck, character + 199 (41 gives 240).
  // Characters 0, 1, 40, 85 and those above 142 are not checked.
  constexpr u32 kFirstCharacter = 2, kSixDeckEnd = 40, kLastCharacter = 142, kUnchecked = 85, kOwnDeckBase = 199;
  if (character >= kFirstCharacter && character < kSixDeckEnd) {
    *range = {6 * character - 11, 6 * character - 6};
    return true;
  }
  if (character > kSixDeckEnd && character <= kLastCharacter && character != kUnchecked) {
    *range = {character + kOwnDeckBase, character + kOwnDeckBase};
    return true;
  }
  return false;
}

// The deck of the last entry flagged in bit 0 or 1, else deck 1.
void title_last_typed_entry_value(SwapCtx* ctx) {
  const u32 character = swap_arg(ctx, 0);
  // Characters 1 and 41 return 0 without building the list.
  if (character == 1 || character == 41) {
    swap_ret(ctx, 0);
    return;
  }
  // The build fills the entry table at kDeckEntries and the halfword count. Each entry is 6 bytes:
  // a flag byte at offset 0 and the deck halfword at offset 2.
  game_rel(ctx, kBuildCardListEntries, character);
  u32 deck = 1;
  const u32 count = guest_read16(kDeckEntryCount);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = kDeckEntries + kDeckEntrySize * i;
    // A later flagged entry overwrites an earlier one, so the last one wins; with no flagged entry
    // the result stays 1.
    if (guest_read8(entry) & 3) deck = guest_read16(entry + kDeckEntryDeck);
  }
  DeckRange range;
  // A deck outside the character's range only prints a warning, and the value is returned
  // unchanged.
  if (expected_decks(character, &range) && (deck < range.first || deck > range.last))
    fprintf(stderr,
            "[decomp] AVISO LastTypedEntryValue: o deck %u nao e um deck do personagem %u (esperado %u..%u)\n",
            deck, character, range.first, range.last);
  swap_ret(ctx, deck);
}

// --- card screen labels ---

// The module function the mode's table names on the sibling disc, where the
// module lies at 0x08EFCA00; at another base the header shows message 0.
constexpr u32 kCardHeaderFunction = 0x08F1BEFC;
static_assert(kCardHeaderFunction == title_module_load_address + 0x1F4FC);

void title_draw_card_header(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0);
  const u32 mode = title_state16(S::mode);
  u32 id = 0;
  // The mode indexes the module's mode function table for modes 0 to 5. Only when that entry holds
  // kCardHeaderFunction is the id mode + 77 (mode 3 gives 80); otherwise message 0 is drawn.
  if (mode <= 5 && guest_read32(swap_mod(ctx, TitleImage::mode_functions + 4 * mode)) == kCardHeaderFunction)
    id = mode + 77;
  swap_ret(ctx, game_rel(ctx, kDrawTextPanel, cursor, id, 9, 58, 309, 16));
}

// The duel settings' answers: bits 5 and 6 of the first byte, the nibbles of
// the second.
void title_draw_card_cell(SwapCtx* ctx) {
  // Only the low halfword of the kind is used.
  const u32 cursor = swap_arg(ctx, 0), kind = swap_arg(ctx, 1) & 0xFFFFu, x = swap_arg(ctx, 2), y = swap_arg(ctx, 3),
            width = swap_arg(ctx, 4);
  const u32 answers = guest_read8(title_deck_cells), levels = guest_read8(title_deck_cells + 1);
  u32 id;
  switch (kind) {
    // Examples: answers 0x40 give 88 for kind 0 and 91 for kind 1; levels 0x32 give 54 for kind 2
    // and 60 for kind 3.
    case 0: id = 88 + ((answers >> 5) & 1); break;
    case 1: id = 90 + ((answers >> 6) & 1); break;
    case 2: id = 52 + (levels & 0x0F); break;
    case 3: id = 57 + (levels >> 4); break;
    // Any other kind draws nothing and returns the cursor unchanged.
    default: swap_ret(ctx, cursor); return;
  }
  swap_ret(ctx, title_draw_message(ctx, cursor, x, y, width, 12, id, 2, 13, 13, 0xFF002020));
}

// The PC-style frame takes 6 pixels at the left.
void title_draw_card_label(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 2), y = swap_arg(ctx, 3), width = swap_arg(ctx, 4);
  u32 id = 0;
  // Step 2 gives 7 and step 3 gives 8. Step 4 gives 13 in mode 0 and 9 otherwise. Any other step
  // draws message 0.
  switch (title_state16(S::step)) {
    case 2: id = 7; break;
    case 3: id = 8; break;
    case 4: id = title_state16(S::mode) == 0 ? 13 : 9; break;
    default: break;
  }
  // Modern menus move the text 6 pixels right and narrow it by 6, so its right edge stays where it
  // was.
  const u32 shift = modern_menus() ? 6 : 0;
  swap_ret(ctx, title_draw_message(ctx, cursor, x + shift, y, width - shift, 0, id, 0, 13, 13, kWhite));
}

void title_draw_options_label(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), x = swap_arg(ctx, 2), y = swap_arg(ctx, 3), width = swap_arg(ctx, 4);
  const u32 step = title_state16(S::step);
  u32 id, colour = kWhite;
  // Step 2 draws message 10, grey in modes 0 to 4 and white otherwise. Steps 3 to 5 draw message
  // 11 in white. Any other step returns the cursor without drawing.
  if (step == 2) {
    id = 10;
    if (title_state16(S::mode) <= 4) colour = kGrey;
  } else if (step >= 3 && step <= 5) {
    id = 11;
  } else {
    swap_ret(ctx, cursor);
    return;
  }
  swap_ret(ctx, title_draw_message(ctx, cursor, x, y, width, 0, id, 3, 13, 13, colour));
}

void title_options_sprite_row(SwapCtx* ctx) {
  const u32 mode = title_state16(S::mode);
  // Only substep 9 with mode 0 to 5 gives a row; anything else returns 0.
  if (title_state16(S::substep) != 9 || mode > 5) {
    swap_ret(ctx, 0);
    return;
  }
  // The low five bits of byte 0xD2 of window 0 shift the first three rows: b = 3 gives 70, 72 and
  // 74 for modes 0 to 2. Modes 3 and 4 are fixed at 73 and 74, and mode 5 gives 0.
  const u32 b = guest_read8(title_window(0) + 0xD2) & 0x1F;
  const u32 rows[6] = {b + 67, b + 69, b + 71, 73, 74, 0};
  swap_ret(ctx, rows[mode]);
}
static_assert(TitleWindows::addr + 0xD2 == 0x09B299AA);

void title_options_kind_step(SwapCtx* ctx) {
  // Uses the kind's low halfword. Kind 2 runs the image step and kinds 3 and 4 the page step.
  // Kinds 6 and 7 move substep from 7 to 9, which title_options_sprite_row needs before it returns
  // a row.
  switch (swap_arg(ctx, 0) & 0xFFFFu) {
    case 2: game_rel(ctx, kOptionsImageStep); break;
    case 3: case 4: game_rel(ctx, kOptionsPageStep); break;
    case 6: case 7:
      if (title_state16(S::substep) == 7) title_set_state16(S::substep, 9);
      break;
    default: break;
  }
}

// Registers each swap by name with its module offset. The two sub list builders also pass
// title_build_sub_list_writes to declare the guest memory they write.
void swaps_init_title_f() {
  title_register("libtitle.ClearWorkBlock", 0x10284, title_clear_work_block);
  title_register("libtitle.FreeOptionsBlock", 0x1B6B0, title_free_options_block);
  title_register("libtitle.SetOptionsByte", kSetOptionsByte, title_set_options_byte);
  title_register("libtitle.ListBackToThree", kListBackToThree, title_list_back_to_three);
  title_register("libtitle.ClearCardFlags", 0x1EB88, title_clear_card_flags);
  title_register("libtitle.LimitListStep", 0x1F14, title_limit_list_step);
  title_register("libtitle.DrawSpriteAt", 0x41F0, title_draw_sprite_at);
  title_register("libtitle.DrawSpritePlain", 0x41A0, title_draw_sprite_plain);
  title_register("libtitle.ForwardToCardList", 0xDD1C, title_forward_to_card_list);
  title_register("libtitle.FirstMessageText", 0x3DD8, title_first_message_text);
  title_register("libtitle.DrawCardHeader", 0x1F4C4, title_draw_card_header);
  title_register("libtitle.LoadDoneA", kLoadDoneA, title_load_done_a);
  title_register("libtitle.LoadDoneB", kLoadDoneB, title_load_done_b);
  title_register("libtitle.LoadDoneC", kLoadDoneC, title_load_done_c);
  title_register("libtitle.StartLoadB", 0x1848, title_start_load_b);
  title_register("libtitle.StartLoadA", 0x1D94, title_start_load_a);
  title_register("libtitle.StartLoadC", 0x20FE8, title_start_load_c);
  title_register("libtitle.EnterMainMenu", 0xBD7C, title_enter_main_menu);
  title_register("libtitle.SetOptionsEntry", kSetOptionsEntry, title_set_options_entry);
  title_register("libtitle.CentreAndRun", 0x4DF4, title_centre_and_run);
  title_register("libtitle.UnloadHelperModule", kUnloadHelperModule, title_unload_helper_module);
  title_register("libtitle.StartLoadedModule", kStartLoadedModule, title_start_loaded_module);
  title_register("libtitle.BuildMainMenu", kBuildMainMenu, title_build_main_menu);
  title_register("libtitle.NewOptionsBlock", 0x1B63C, title_new_options_block);
  title_register("libtitle.OptionsKindStep", 0x1EC5C, title_options_kind_step);
  title_register("libtitle.LastTypedEntryValue", kLastTypedEntryValue, title_last_typed_entry_value);
  title_register("libtitle.DialogAnswer", 0xC6B0, title_dialog_answer);
  title_register("libtitle.BuildCardColumns", 0x1E530, title_build_card_columns);
  title_register("libtitle.DrawStyledText", 0x6CE8, title_draw_styled_text);
  title_register("libtitle.DrawCardCell", 0x1F5BC, title_draw_card_cell);
  title_register("libtitle.DrawCardLabel", 0x21324, title_draw_card_label);
  title_register("libtitle.DrawOptionsLabel", 0x20204, title_draw_options_label);
  title_register("libtitle.OptionsSpriteRow", 0x1F7C4, title_options_sprite_row);
  title_register("libtitle.MainMenuStep", 0xBDCC, title_main_menu_step);
  title_register("libtitle.CharListStep", 0x18F4, title_char_list_step);
  title_register("libtitle.BuildSubList5", 0xFA0, title_build_sub_list5, 0, title_build_sub_list_writes);
  title_register("libtitle.BuildSubList6", 0x12F0, title_build_sub_list6, 0, title_build_sub_list_writes);
  title_register("libtitle.SubList5Input", 0x1088, title_sub_list5_input);
  title_register("libtitle.SubList6Input", 0x13EC, title_sub_list6_input);
  title_register("libtitle.LimitListScreen", 0x1E3C, title_limit_list_screen);
  title_register("libtitle.MessageText", 0x3E2C, title_message_text);
}
HM_STARTUP(swaps_init_title_f);

}  // namespace

// --- host functions the other title files call ---

u32 title_draw_message(SwapCtx* ctx, u32 cursor, u32 b, u32 c, u32 d, u32 e, u32 f, u32 g, u32 text_width,
                       u32 text_height, u32 colour) {
  // Font size, colour and text mode 1 are set before each draw. Arguments b to g pass straight to
  // kDrawMessageText, and its result is returned.
  game_nid(ctx, kNidFontSize, text_width, text_height);
  game_nid(ctx, kNidTextColour, colour);
  game_nid(ctx, kNidTextMode, 1);
  return game_rel(ctx, kDrawMessageText, cursor, b, c, d, e, f, g);
}

void title_build_sub_list(SwapCtx* ctx, const TitleSubListDesc& d) {
  // Resets substep and the screen timer and takes the step from the descriptor.
  title_set_state16(S::substep, 0);
  guest_write32(S::addr + S::screen_time, 0);
  title_set_state16(S::step, static_cast<u16>(d.step));
  // Both halves of the 64-bit store are 0xFF808080, the grey kGrey; the cursor text colour is set
  // to black just after.
  title_store64(title_list + L::row_colour, 0xFF808080'FF808080ull);  // row and text colour
  guest_write32(title_list + L::cursor_text_colour, kBlack);
  game_rel(ctx, kInitList, title_sub_list);
  guest_write8(title_sub_list + L::count, d.items);
  guest_write8(title_sub_list + L::zero, 0);
  // The list is initialised, given its item count and reset with 4 and 1; the item flags and
  // geometry are written after the reset.
  game_rel(ctx, kResetList, title_sub_list, 4, 1);
  // Items 5 and 6 take the second colour only when the descriptor asks for it.
  if (d.mark_items_5_6) {
    guest_write8(title_sub_list + L::item_flags + 5, kItemSecondColour);
    guest_write8(title_sub_list + L::item_flags + 6, kItemSecondColour);
  }
  // Language 0 gets x 180 and width 160, so the list ends at 340. Other languages get x 160 and
  // width 200, reaching 360. The y comes from the descriptor for each case.
  const bool first_language = game_nid(ctx, kNidLanguage) == 0;
  guest_write16(title_sub_list + L::x, first_language ? 180 : 160);
  guest_write16(title_sub_list + L::width, first_language ? 160 : 200);
  guest_write8(title_sub_list + L::colour, 4);
  guest_write16(title_sub_list + L::pitch, 26);
  guest_write16(title_sub_list + L::y, static_cast<u16>(first_language ? d.y_first_language : d.y_other_language));
  // The row drawing function is relocated to the module before it is stored.
  guest_write32(title_sub_list + L::row_function, swap_mod(ctx, d.row_function));
  // With open_at_once, one update with 1 runs straight away.
  if (d.open_at_once) game_rel(ctx, kListUpdate, title_sub_list, 1);
}

u32 title_sub_list_cancel(SwapCtx* ctx) {
  // Cancelling clears the title list's action, returns its state 4 to active, resets the screen
  // timer and goes back to step 2. The choice functions hand that 2 back as their return value.
  guest_write8(title_list + L::action, 0);
  game_rel(ctx, kListBackToThree, title_list);
  guest_write32(S::addr + S::screen_time, 0);
  constexpr u32 kTitleListStep = 2;
  title_set_state16(S::step, kTitleListStep);
  return kTitleListStep;
}
