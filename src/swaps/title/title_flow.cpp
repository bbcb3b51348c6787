// The title flow's start and its menu screens: clearing the work area and
// setting up the heap, lists, windows, panels and row menu; the per-language
// menu archives; screen fades and a list's fade table; the loading, opening
// and title menu screens with their backgrounds, logos and the main list's
// labels (item 6 the PC's "Graphics"); and the row menu text box.
#include "swaps/title/title_screens.h"

namespace {

using S = TitleScreenState;
using R = TitleRowMenu;

// Module functions.
constexpr u32 kInitList = 0x4E60, kInitWindow = 0x4C28, kInitPanelSet = 0xCD3C, kSetupMenuInput = 0x825C,
              kBuildMenuInput = 0x8544, kStartMenuInput = 0x8300, kLayoutRowsFloat = 0x8790,
              kPrepareMenuDraw = 0x88D4, kSetTextBoxFont = 0x89B0, kSetTextBoxFontSize = 0x8498,
              kResetMenuInput = 0x84AC, kLoadMenuArchive = 0x3FC0, kReleaseArchive = 0x40B4,
              kWaitLoadsAndPlay = 0x6A84, kSwitchScreen = 0x2700, kSlotLoad = 0x64DC, kSlotDraw = 0x662C,
              kRequestScreen = 0x4BA0, kRequestScreen16 = 0x4B50, kInitTitleList = 0x74D8,
              kTitleMenuInput = 0x7560, kDrawMenuArrow = 0x66BC, kDrawList = 0x56B8, kDrawSaveDialog = 0x2540,
              kDrawWindow = 0x4DD0, kDrawMessageText = 0x6D8C;

// Imports.
constexpr u32 kNidTitleBegin = 0xA200D82D, kNidTitleMode = 0x8F7249A7, kNidCreateHeap = 0x1856E536,
              kNidBusyLoads = 0x13A4081A, kNidTextOn = 0x4AA58320, kNidFormat = 0x7661E728, kNidFileSize = 0xD2A768F4,
              kNidAllocate = 0x41AABF28, kNidLoadFile = 0x8288EEBC, kNidLanguageChoice = 0x1F710553,
              kNidLanguage = 0x31454993, kNidFadeOut = 0xD470D0B2, kNidFadeIn = 0x5998BFD7,
              kNidHeapReady = 0x6FFA2A28, kNidSaveBusy = 0x778817A2, kNidSaveStart = 0x5836AFF1,
              kNidSaveDone = 0x4E3BEA66, kNidMenuSounds = 0xBE3756D0, kNidArchiveEntry = 0xC6C15111,
              kNidTexture = 0x9EA6989A, kNidTextureRect = 0x8EA6B1E7, kNidSprite = 0xFDD168CA,
              kNidFontSize = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989;
constexpr u32 kNidStyleCreate = 0x30FECAEF, kNidStyleLayout = 0x50B8DF28, kNidTextState = 0x7790CFC1,
              kNidScreenKind = 0x1F190478, kNidFontState = 0x0D961646, kNidFilterOn = 0xD853F15C,
              kNidDepthOff = 0x33ED567B, kNidFilter = 0xC792FA38, kNidTextStateEnd = 0xAB962AE7,
              kNidMeasure = 0x6B9DF7E8, kNidLineHeight = 0x2FD4863E, kNidTextRect = 0x3BB2BAC6,
              kNidTextLength = 0x82E739A4;

constexpr u32 kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;
constexpr const char* kGraphics = "Graphics";
constexpr u32 kGraphicsItem = 6;

s32 field16(u32 addr) { return guest_read_s16(addr); }

// --- the flow's start ---

void title_init_flow(SwapCtx* ctx) {
  // The start-up order matters: the work area is cleared before the heap handle is stored into
  // title_heap, and every later step that needs the heap (menu input setup, panel set) reads that
  // stored handle back.
  game_nid0(ctx, kNidTitleBegin);
  game_nid(ctx, kNidTitleMode, 0);
  game_import(ctx, "sceKernelChangeCurrentThreadAttr", 0, 0x4000);
  guest_zero(kTitleWorkArea, kTitleWorkAreaSize);
  guest_write32(title_heap, game_nid(ctx, kNidCreateHeap, kTitleHeapArea, kTitleHeapAreaSize));
  game_nid(ctx, kNidBusyLoads, 0);
  game_rel(ctx, kInitList, title_list);
  game_nid(ctx, kNidTextOn, 1);
  // Through title_setup_menu_input this maps to heap, x 39, arg_2 320 and font size 14; the last
  // two row-menu words come from whatever the argument registers still hold.
  game_rel(ctx, kSetupMenuInput, guest_read32(title_heap), 39, 320, 14);
  // Each of the TitleWindows::count windows gets its own init call, so opening and background
  // steps can draw them without further setup.
  for (u32 i = 0; i < TitleWindows::count; ++i) game_rel(ctx, kInitWindow, title_window(i));
  game_rel(ctx, kInitList, title_list);
  game_rel(ctx, kInitList, title_sub_list);
  game_rel(ctx, kInitPanelSet, TitlePanelSet::addr, guest_read32(title_heap));
}

// --- menu archives ---

// The path is formatted into the 256 bytes below the caller's sp; the load
// registers the archive through RegisterArchive when it completes.
void title_load_menu_archive(SwapCtx* ctx) {
  // The archive index picks both the name slot in the module's name table (name_size bytes apart)
  // and the word in title_archives that receives the buffer.
  const u32 archive = swap_arg(ctx, 0);
  GuestScratch block(ctx, 272);
  // The scratch block is 272 bytes and the path uses its top 256, leaving 16 bytes under it.
  const u32 path = block.addr + 272 - 256;
  game_nid(ctx, kNidFormat, path, swap_mod(ctx, TitleImage::archive_names + TitleImage::name_size * archive));
  const u32 size = game_nid(ctx, kNidFileSize, 3, path);
  // A negative error or an empty file is handed straight back to the caller; nothing is allocated
  // and title_archives keeps its old word.
  if (static_cast<s32>(size) <= 0) {
    swap_ret(ctx, size);
    return;
  }
  const u32 buffer = game_nid(ctx, kNidAllocate, guest_read32(title_heap), size);
  // The buffer is recorded before the load starts, so the slot already names the buffer while the
  // load is in flight.
  guest_write32(title_archives + 4 * archive, buffer);
  // The load gets the file size as its length, the module's RegisterArchive as completion callback
  // and the buffer again as that callback's argument; its own result becomes the return value.
  swap_ret(ctx, game_nid(ctx, kNidLoadFile, 3, path, buffer, size, swap_mod(ctx, kTitleRegisterArchive), buffer));
}

void title_load_menu_archives(SwapCtx* ctx) {
  // Argument 1 means a language change: the archive of the language in use is released and the
  // stored language choice byte is applied before the language is read back.
  if (swap_arg(ctx, 0) == 1) {
    game_rel(ctx, kReleaseArchive, guest_read32(title_language) + kTitleFirstLanguageArchive);
    game_nid(ctx, kNidLanguageChoice, guest_read8(title_language_choice));
  }
  // The language is stored even when it is out of range, so title_language always holds the latest
  // answer.
  const u32 language = game_nid0(ctx, kNidLanguage);
  guest_write32(title_language, language);
  constexpr u32 kLastLanguage = 5;
  // The unsigned compare also turns away values that would be negative as s32; only languages 0 to
  // 5 load, e.g. language 2 loads archive kTitleFirstLanguageArchive + 2.
  if (language > kLastLanguage) return;
  game_rel(ctx, kLoadMenuArchive, language + kTitleFirstLanguageArchive);
}

// --- fades ---

// Even kinds fade out, odd ones in: black, white, or the given colour. A
// 16-frame fade of kinds 0 to 3 always passes 1 as its first argument.
void title_start_fade(SwapCtx* ctx) {
  const u32 kind = swap_arg(ctx, 0), time = swap_arg(ctx, 1), colour = swap_arg(ctx, 2), frames = swap_arg(ctx, 3);
  // A fade is only started from the idle phase; a call during a running fade changes nothing.
  if (title_state16(S::phase) != kTitlePhaseIdle) return;
  // Only the low 16 bits of the frame count are tested; kinds 4 and 5 ignore t and always pass the
  // caller's time.
  const u32 t = (frames & 0xFFFFu) == 16 ? 1 : time;
  // Example: kind 3 is odd, so it fades in, and 2 <= 3 <= 3 picks white.
  const u32 nid = kind % 2 ? kNidFadeIn : kNidFadeOut;
  if (kind <= 1)
    game_nid(ctx, nid, t, kBlack, frames);
  else if (kind <= 3)
    game_nid(ctx, nid, t, kWhite, frames);
  else if (kind <= 5)
    game_nid(ctx, nid, time, colour, frames);
  // The phase moves to fading and any pending screen request is dropped, so the next screen must
  // be requested again after the fade.
  title_set_state16(S::phase, kTitlePhaseFading);
  title_set_state16(S::next_screen, kTitleNoRequest);
}

using L = TitleList;

// Each item fades in over `length` frames, `delay` frames after the one before.
void title_step_fade_table(SwapCtx* ctx) {
  const u32 list = swap_arg(ctx, 0), colour = swap_arg(ctx, 1);
  // The frame counter and end frame are signed 16-bit fields; once the counter reaches the end,
  // the table reports done (1) and restarts from frame 0.
  const s32 frame = field16(list + L::fade_frame);
  if (frame >= field16(list + L::fade_end)) {
    guest_write32(list + L::fade_frame, 0);  // counter and end frame
    swap_ret(ctx, 1);
    return;
  }
  const s32 length = field16(list + L::fade_length), delay = field16(list + L::fade_delay);
  const u32 count = guest_read8(list + L::count);
  for (u32 i = 0; i < count; ++i) {
    // g is how many frames item i has been fading; items start delay frames apart.
    const s32 g = guest_sub(frame, guest_mul(static_cast<s32>(i), delay));
    const s32 h = g >= length ? length : g < 0 ? 0 : g;
    // Example with length 8, delay 4 at frame 10: items 0 to 3 get g = 10, 6, 2, -2, so alpha 255,
    // 191, 63 and 0. A zero length makes every item fully opaque at once.
    const u32 alpha = length == 0 ? 0xFF : static_cast<u32>(guest_div(guest_mul(h, 255), length));
    // The caller's colour keeps its low 24 bits and the computed alpha goes into the top byte of
    // each item word.
    guest_write32(list + L::item_words + 4 * i, (colour & 0x00FFFFFFu) | guest_sll(alpha, 24));
  }
  guest_write16(list + L::fade_frame, static_cast<u16>(frame + 1));
  swap_ret(ctx, 0);
}
// Declares the memory the fade step may change: the 4 bytes of counter and end frame, and 64 bytes
// of item words, room for 16 items.
void title_step_fade_table_writes(SwapCtx* ctx, SwapRanges* ranges) {
  const u32 list = swap_arg(ctx, 0);
  ranges->add(list + L::fade_frame, 4);
  ranges->add(list + L::item_words, 64);
}

// --- info boxes ---

constexpr TitleStore kInfoBoxReset[] = {
    {0x00, 2, 0},  {0x02, 2, 50},         {0x04, 2, 50}, {0x06, 2, 380}, {0x08, 2, 170}, {0x0A, 2, 0},
    {0x0C, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x14, 4, 0x00000100}, {0x18, 4, 0x01080800},
    {0x1C, 2, 55}, {0x1E, 2, 55},         {0x20, 2, 391}, {0x22, 2, 34}, {0x24, 4, 0},   {0x28, 4, 0}};

// Each entry of kInfoBoxReset is one store of its width at its offset into the box; the box
// address is returned for chaining.
void title_reset_info_box(SwapCtx* ctx) {
  const u32 box = swap_arg(ctx, 0);
  for (const TitleStore& s : kInfoBoxReset) title_store(box, s);
  swap_ret(ctx, box);
}
void title_reset_info_box_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), TitleInfoBox::size); }

// --- screens ---

void set_step(u32 v) { title_set_state16(S::step, v); }
u32 step() { return title_state16(S::step); }

// The loading screen is a polled sequence: each call runs at most one step, and a step advances
// only when its condition holds.
void title_loading_step(SwapCtx* ctx) {
  switch (step()) {
    case 0:
      // The busy-loads flag is raised only around the wait, and the step is advanced before it is
      // lowered again.
      game_nid(ctx, kNidBusyLoads, 1);
      game_rel(ctx, kWaitLoadsAndPlay, 1);
      set_step(step() + 1);
      game_nid(ctx, kNidBusyLoads, 0);
      break;
    case 1:
      if (game_nid(ctx, kNidHeapReady, 1, guest_read32(title_heap))) set_step(step() + 1);
      break;
    case 2:
      // Step 2 waits while the save system reports exactly 1, then starts the save work and moves
      // to step 3.
      if (game_nid0(ctx, kNidSaveBusy) != 1) {
        game_nid0(ctx, kNidSaveStart);
        set_step(step() + 1);
      }
      break;
    case 3:
      // Step 3 stays put and keeps polling; once the save work reports done, it switches to screen
      // 2 on every call.
      if (game_nid0(ctx, kNidSaveDone)) game_rel(ctx, kSwitchScreen, 2);
      break;
    default: break;
  }
  // The step reached during this call is recorded as the last step on every path, including
  // unknown steps.
  title_set_state16(S::last_step, step());
}

// The opening screen's step functions all work on window 2.
void title_opening_step(SwapCtx* ctx) {
  const u32 window = title_window(2);
  struct StepFunction {
    u32 step, offset;
  };
  constexpr StepFunction kSteps[] = {{2, 0x934}, {3, 0xD94}, {5, 0x1088}, {6, 0x13EC}, {9, 0x22BC}, {14, 0x23D8}};
  // s is read before step 1 advances, so the step-2 function first runs on the next call, not the
  // same one.
  const u32 s = step();
  if (s == 1) {
    game_rel(ctx, kInitWindow, window);
    set_step(s + 1);
  }
  // Steps missing from kSteps (0, 4, 7, 8 and others) do nothing here; the functions in the table
  // receive window 2 and move the step themselves.
  for (const StepFunction& f : kSteps)
    if (f.step == s) game_rel(ctx, f.offset, window);
  title_set_state16(S::last_step, step());
}

void load_menu_slots(SwapCtx* ctx) {
  // Both menu slots load with the same arguments apart from the last one, 89 for slot 0 and 119
  // for slot 1.
  game_rel(ctx, kSlotLoad, 0, 2, 0, 89);
  game_rel(ctx, kSlotLoad, 1, 2, 0, 119);
}

void title_enter_title_menu(SwapCtx* ctx) {
  // The step argument is cut to 16 bits; only 0 and 12 set up a fresh screen, any other value just
  // reloads the slots.
  const u32 screen = swap_arg(ctx, 0), s = swap_arg(ctx, 1) & 0xFFFFu;
  game_nid0(ctx, kNidLanguage);
  if (s != 0 && s != 12) {
    load_menu_slots(ctx);
    // Step 9 returns straight after the slot loads, without the menu-sound call.
    if (s == 9) return;
  } else {
    if (s == 0) {
      // Step 0 uses two white tint words and a plain screen request with 30 and no pending
      // request.
      guest_write32(title_tint, kWhite);
      guest_write32(title_tint + 4, kWhite);
      game_rel(ctx, kRequestScreen, 0, 30, kTitleNoRequest, kTitleNextValue);
    } else {
      // Step 12 darkens the first tint word, requests the screen through the 16-bit variant and
      // rebuilds the title list and its menu input.
      guest_write32(title_tint, 0xFF404040);
      guest_write32(title_tint + 4, kWhite);
      game_rel(ctx, kRequestScreen16, 0, 5, 4);
      game_rel(ctx, kInitTitleList);
      game_rel(ctx, kTitleMenuInput);
    }
    // Entering a screen resets its bookkeeping: screen number, step, substep 0 and the frame
    // counter 0.
    title_set_state16(S::screen, screen);
    set_step(s);
    title_set_state16(S::substep, 0);
    guest_write32(S::addr + S::screen_time, 0);
    load_menu_slots(ctx);
  }
  swap_ret(ctx, game_nid(ctx, kNidMenuSounds, 4));
}

// Adds one to the 32-bit screen_time counter each time a screen step or background draw runs to
// its end.
void count_screen_frame() { guest_write32(S::addr + S::screen_time, guest_read32(S::addr + S::screen_time) + 1); }

bool one_of(u32 v, std::initializer_list<u32> values) {
  for (u32 x : values)
    if (v == x) return true;
  return false;
}

void title_menu_screen_step(SwapCtx* ctx) {
  // The draw cursor is threaded through every call; each draw takes the cursor and returns where
  // the next one writes.
  u32 cursor = swap_arg(ctx, 0);
  const u32 s = step();
  // Step 9 draws nothing and does not count a frame.
  if (s == 9) {
    swap_ret(ctx, cursor);
    return;
  }
  cursor = game_rel(ctx, kSlotDraw, cursor, 6);
  cursor = game_rel(ctx, kSlotDraw, cursor, 5);
  // The cast treats step values 0x8000 and up as negative, so only steps 2 to 12 and 16 to 0x7FFF
  // get slot 13 and the arrow.
  if (!one_of(s, {13, 14, 15}) && static_cast<int16_t>(s) > 1) {
    cursor = game_rel(ctx, kSlotDraw, cursor, 13);
    cursor = game_rel(ctx, kDrawMenuArrow, cursor, 0);
  }
  if (one_of(s, {3, 5, 6, 10, 15})) {
    cursor = game_rel(ctx, kDrawList, cursor, title_list);
    cursor = game_rel(ctx, kDrawList, cursor, title_sub_list);
  } else if (s <= 2) {
    cursor = game_rel(ctx, kDrawList, cursor, title_list);
  } else if (s == 14) {
    cursor = game_rel(ctx, kDrawSaveDialog, cursor);
  }
  count_screen_frame();
  swap_ret(ctx, cursor);
}

void title_draw_background(SwapCtx* ctx) {
  u32 cursor = swap_arg(ctx, 0);
  const u32 s = step();
  // Steps 5, 6 and 9 have no background, and the frame counter is left alone for them.
  if (one_of(s, {5, 6, 9})) {
    swap_ret(ctx, cursor);
    return;
  }
  game_nid0(ctx, kNidLanguage);
  cursor = game_rel(ctx, kSlotDraw, cursor, 0);
  if (one_of(s, {2, 3, 11})) cursor = game_rel(ctx, kSlotDraw, cursor, 1);
  if (one_of(s, {4, 12})) cursor = game_rel(ctx, kDrawList, cursor, title_list);
  // The window 0 overlay appears in step 7 only once its substep has passed 2.
  if (s == 7 && title_state16(S::substep) > 2) cursor = game_rel(ctx, kDrawWindow, cursor, title_window(0));
  count_screen_frame();
  swap_ret(ctx, cursor);
}

void title_draw_logos(SwapCtx* ctx) {
  const u32 first_cursor = swap_arg(ctx, 0);
  // The logo table holds indices into the image records, each record image_record_size bytes long.
  const u32 logos = swap_mod(ctx, TitleImage::logo_records);
  auto record = [&](u32 i) {
    return swap_mod(ctx, TitleImage::image_records + TitleImage::image_record_size * guest_read32(logos + 4 * i));
  };
  // The texture comes from the current archive's entry named by the first logo's record, so both
  // logos are cut from that one texture.
  const u32 image =
      game_nid(ctx, kNidArchiveEntry, title_current_archive(), record(0) + TitleImage::image_record_name);
  u32 cursor = game_nid(ctx, kNidTexture, first_cursor, image);
  for (u32 i = 0; i < 2; ++i) {
    const u32 r = record(i);
    // Each logo sets its source rectangle from the record's 16-bit fields at 0x88 to 0x92, then
    // draws a sprite with the fields at 0x84 to 0x8E and 0x94 to 0x96.
    game_nid(ctx, kNidTextureRect, cursor, field16(r + 0x90), field16(r + 0x92), field16(r + 0x88), field16(r + 0x8A));
    cursor = game_nid(ctx, kNidSprite, cursor, field16(r + 0x84), field16(r + 0x86), 0, field16(r + 0x8C),
                      field16(r + 0x8E), field16(r + 0x94), field16(r + 0x96));
  }
  swap_ret(ctx, cursor);
}

// The main list's row function; item 6 is the PC's graphics page, and the
// game's text ids skip 24.
void title_draw_list_label(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), item = swap_arg(ctx, 1) & 0xFFFFu, x = swap_arg(ctx, 2),
            y = swap_arg(ctx, 3), w = swap_arg(ctx, 4);
  // The top 512 bytes of a 544-byte scratch block are zeroed before any text is drawn.
  GuestScratch block(ctx, 544);
  guest_zero(block.addr + 544 - 512, 512);
  const u32 fade = guest_read32(title_list + L::item_words + 4 * item);
  // While the list is still below kListWaiting, an item whose alpha is not yet 0xFF is skipped and
  // the cursor returned unchanged, so labels appear only when fully faded in.
  if (guest_read8(title_list + L::state) < kListWaiting && (fade >> 24) < 0xFF) {
    swap_ret(ctx, cursor);
    return;
  }
  game_nid(ctx, kNidFontSize, 15, 15);
  game_nid(ctx, kNidTextColour, title_item_color(title_list, item));
  game_nid(ctx, kNidTextMode, 1);
  if (item == kGraphicsItem) {
    // The Graphics label is drawn from the literal string with the same 8 and 4 pixel inset and 16
    // pixels less width as the other labels.
    swap_ret(ctx, draw_menu_text(ctx, cursor, x + 8, y + 4, w - 16, kGraphics, 1));
    return;
  }
  // Example: item 3 uses text 23, item 4 uses 25 and item 5 uses 26; id 24 is never used here.
  const u32 text = item <= 3 ? item + 20 : item + 21;
  swap_ret(ctx, game_rel(ctx, kDrawMessageText, cursor, x + 8, y + 4, w - 16, 0, text, 3));
}

// --- the row menu text box ---

u32 row_word(u32 field) { return guest_read32(R::addr + field); }
void set_row_word(u32 field, u32 v) { guest_write32(R::addr + field, v); }
u32 row_record(u32 i) { return R::addr + R::row_records + R::row_size * i; }
// The rows laid out and drawn: the game's count, cut to the three row records.
s32 menu_row_count() {
  // A negative count comes back as is, so the layout and draw loops then run zero times.
  const s32 rows = static_cast<s32>(row_word(R::row_count));
  if (rows <= static_cast<s32>(R::row_slots)) return rows;
  // The flag makes the notice appear once per run, however often the count is cut.
  static bool told = false;
  swap_tell_once(told, "[decomp] libtitle: mais de 3 linhas no menu, so as 3 primeiras\n");
  return static_cast<s32>(R::row_slots);
}

void title_setup_menu_input(SwapCtx* ctx) {
  u32 a[6];
  // All six arguments are read before the block is cleared, and the build that follows takes its
  // values from the stored words.
  for (int i = 0; i < 6; ++i) a[i] = swap_arg(ctx, i);
  guest_zero(R::addr, R::size);
  set_row_word(R::heap, a[0]);
  set_row_word(R::arg_x, a[1]);
  set_row_word(R::arg_2, a[2]);
  set_row_word(R::arg_font, a[3]);
  set_row_word(R::arg_t0, a[4]);
  set_row_word(R::arg_t1, a[5]);
  swap_ret(ctx, game_rel(ctx, kBuildMenuInput));
}

// 0x09B2CC50 to 0x09B2CCBF: cleared, then these.
constexpr u32 kLayoutStart = 0x58, kLayoutEnd = 0xC8;
void title_build_menu_input(SwapCtx* ctx) {
  const u32 style = R::addr + R::style, layout = R::addr + R::layout;
  // The style is created from the heap stored by the setup step, before the layout area is cleared
  // and filled.
  game_nid(ctx, kNidStyleCreate, style, row_word(R::heap));
  guest_zero(R::addr + kLayoutStart, kLayoutEnd - kLayoutStart);
  // The font size goes into two byte fields; y 210 here matches the 210.0 float written by the
  // start step.
  const TitleStore stores[] = {
      {0x5C, 1, row_word(R::arg_t1)}, {0x5D, 1, 2},           {R::x, 2, row_word(R::arg_x)}, {R::y, 2, 210},
      {0x74, 2, row_word(R::arg_2)},  {0x76, 2, 60},          {0x78, 4, 0xFFFFFFFF},         {0x84, 4, 1},
      {R::text_mode, 4, 1},           {0x98, 2, 4},           {0x9A, 2, 20},                 {0x9C, 2, 2},
      {R::font_size, 1, row_word(R::arg_font)}, {R::font_size_2, 1, row_word(R::arg_font)},
      {R::text_colour, 4, 0xFF000000}, {0xB0, 4, 0xFFFFFFFF}, {R::layout, 4, 1},             {0xC8, 4, 0}};
  for (const TitleStore& s : stores) title_store(R::addr, s);
  game_nid(ctx, kNidStyleLayout, style, layout);
  // arg_t0 is passed in the fourth position and arg_t1 in the fifth, and the start step stores
  // them back in that order, so both words keep their values.
  swap_ret(ctx, game_rel(ctx, kStartMenuInput, row_word(R::arg_x), row_word(R::arg_2), row_word(R::arg_font),
                         row_word(R::arg_t0), row_word(R::arg_t1)));
}

void title_start_menu_input(SwapCtx* ctx) {
  // The second argument is not read here.
  const u32 x = swap_arg(ctx, 0), font_size = swap_arg(ctx, 2), a3 = swap_arg(ctx, 3), t0 = swap_arg(ctx, 4);
  set_row_word(R::row_count, 0);
  set_row_word(R::text, 0);
  set_row_word(R::text_state, game_nid0(ctx, kNidTextState));
  // Only the first row record (0x40 bytes) and 16 bytes after the rows word are cleared; the
  // layout step rewrites each row it uses.
  guest_zero(row_record(0), 0x40);
  guest_zero(R::addr + R::rows + 4, 16);
  // x is read as signed before conversion, so a negative position gives a negative float.
  const float fx = static_cast<float>(static_cast<s32>(x));
  for (u32 field : {R::fx, R::fx_2, R::fx_3}) guest_write_float(R::addr + field, fx);
  guest_write_float(R::addr + R::fy, 300.0f);
  guest_write_float(R::addr + R::fy_2, 300.0f);
  set_row_word(R::arg_t0, a3);
  set_row_word(R::arg_t1, t0);
  guest_zero(R::addr + 0x134, 16);
  set_row_word(R::fine_flag, 0);
  guest_write_float(R::addr + R::fy_3, 210.0f);
  guest_write16(R::addr + R::x, static_cast<u16>(x));
  const u32 kind = game_nid0(ctx, kNidScreenKind);
  // Screen kind 0 selects the fine filter and two rows; any other kind gets three rows and no fine
  // flag.
  set_row_word(R::fine_flag, kind == 0 ? 1 : 0);
  set_row_word(R::row_count, kind == 0 ? 2 : 3);
  game_rel(ctx, kSetTextBoxFontSize, font_size);
  game_rel(ctx, kResetMenuInput, 0);
  // The floating-point layout's result is returned; the change word is cleared afterwards.
  swap_ret(ctx, game_rel(ctx, kLayoutRowsFloat, 0));
  set_row_word(R::change, 0);
}

u32 prepare_menu_draw(SwapCtx* ctx) {
  // The current font state is returned so callers can hand it to SetTextBoxFont when they finish
  // drawing.
  const u32 font_state = game_nid0(ctx, kNidFontState) & 0xFFFFu;
  const u32 kind = game_nid0(ctx, kNidScreenKind);
  u32 filter = 0;
  // Kind 0 turns depth off and takes the filter value from fine_flag; any other kind turns
  // filtering on and passes filter 0.
  if (game_nid0(ctx, kNidScreenKind)) {
    game_nid(ctx, kNidFilterOn, 1);
  } else {
    game_nid(ctx, kNidDepthOff, 1);
    filter = row_word(R::fine_flag);
  }
  game_nid(ctx, kNidFilter, filter);
  game_nid(ctx, kNidTextOn, 1);
  const u32 size = guest_read8(R::addr + R::font_size);
  game_nid(ctx, kNidFontSize, size, size);
  game_nid(ctx, kNidTextMode, row_word(R::text_mode));
  game_nid(ctx, kNidTextColour, row_word(R::text_colour));
  // Kinds 0 and 1 end the text state with 64, higher kinds with 192.
  game_nid(ctx, kNidTextStateEnd, kind < 2 ? 64 : 192);
  return font_state;
}
void title_prepare_menu_draw(SwapCtx* ctx) { swap_ret(ctx, prepare_menu_draw(ctx)); }

// Converts toward zero, kept in 16 bits: NaN and 2^31 up give 0xFFFF,
// -2^31 and below 0.
u16 layout_coordinate(float v) {
  // The v != v test is true only for NaN. Truncation then keeps the low 16 bits, so 37.9 gives 37
  // and -1.5 gives -1, stored as 0xFFFF.
  if (v != v || v >= 2147483648.0f) return 0xFFFF;
  if (v <= -2147483648.0f) return 0;
  return static_cast<u16>(static_cast<u32>(static_cast<s32>(v)) & 0xFFFFu);
}

// The measurement's words below the caller's sp.
struct Measured {
  // Holds the first three of the four words the measurement writes; the fourth is not read.
  u32 x, y, width;
};

// Lays out the rows from the measurement: `fine` is the floating-point
// variant (rows one pixel further apart, the box's position from the floats).
void layout_rows(SwapCtx* ctx, bool fine) {
  // The caller's sp is read before the scratch block moves sp, so the measurement writes just
  // below the caller's frame.
  const u32 caller_sp = ctx->cpu->gpr[R_SP];
  GuestScratch block(ctx, 64);
  const u32 font_state = game_rel(ctx, kPrepareMenuDraw);
  // The extra spacing per row is 1 for screen kinds 0 and 1 and 3 for higher kinds; it is added
  // only when the kind is nonzero.
  const u32 step = game_nid0(ctx, kNidScreenKind) < 2 ? 1 : 3;
  if (fine) {
    guest_write16(R::addr + R::x, layout_coordinate(guest_read_float(R::addr + R::fx)));
    guest_write16(R::addr + R::y, layout_coordinate(guest_read_float(R::addr + R::fy)));
  } else {
    guest_zero(R::addr + R::spare, 8);
  }
  game_nid(ctx, kNidMeasure, R::addr + R::style, R::addr + R::layout, caller_sp - 4, caller_sp - 8, caller_sp - 12,
           caller_sp - 16);
  const Measured m{guest_read32(caller_sp - 4), guest_read32(caller_sp - 8), guest_read32(caller_sp - 12)};
  // Only the plain layout takes the measured width as the box width used by the row drawing.
  if (!fine) set_row_word(R::box_width, m.width);
  // The line height is shifted right by 6; for example 1280 gives a pitch of 20.
  const u32 pitch = static_cast<u32>(guest_sra(static_cast<s32>(game_nid0(ctx, kNidLineHeight)), 6));
  const s32 rows = menu_row_count();
  u32 sum = 0;
  for (s32 i = 0; i < rows; ++i) {
    const u32 row = row_record(static_cast<u32>(i)), index = static_cast<u32>(i);
    guest_write32(row + R::row_x, m.x);
    // With pitch 20, the plain layout puts rows at m.y + 0, 20 and 40, the fine one at m.y + 0, 21
    // and 42; with kind 2 both then add 0, 3 and 6.
    u32 y = fine ? m.y + sum : m.y + index * pitch;
    if (!fine) {
      // Only the plain layout resets each row's height, first character and zero word; the fine
      // layout keeps what the rows hold.
      guest_write32(row + R::row_zero, 0);
      guest_write32(row + R::row_height, pitch);
      guest_write32(row + R::row_first, 0);
    }
    guest_write32(row + R::row_y, y);
    if (game_nid0(ctx, kNidScreenKind)) {
      y += index * step;
      guest_write32(row + R::row_y, y);
    }
    sum += pitch + 1;
  }
  // The font state captured at the start is restored, and that call's result is returned.
  swap_ret(ctx, game_rel(ctx, kSetTextBoxFont, font_state));
}
void title_layout_rows(SwapCtx* ctx) { layout_rows(ctx, false); }
void title_layout_rows_float(SwapCtx* ctx) { layout_rows(ctx, true); }

// Each row draws as many characters as fit and the next row goes on from
// there; a row ending just before a space takes the space along.
void title_draw_menu_rows(SwapCtx* ctx) {
  const u32 text = row_word(R::text);
  // Nothing is drawn or restored when no text is set.
  if (!text) return;
  const u32 font_state = game_rel(ctx, kPrepareMenuDraw);
  game_nid(ctx, kNidTextColour, 0);
  u32 first = row_word(R::first_char);
  const s32 rows = menu_row_count();
  for (s32 i = 0; i < rows; ++i) {
    const u32 row = row_record(static_cast<u32>(i));
    guest_write32(row + R::row_first, first);
    const u32 height = guest_read32(row + R::row_height);
    // Positions and sizes are scaled by 64, the row gets 2 pixels beyond its height, and text is
    // 16-bit characters starting at the row's first one.
    u32 drawn = game_nid(ctx, kNidTextRect, guest_read32(row + R::row_x) << 6, guest_read32(row + R::row_y) << 6,
                         row_word(R::box_width) << 6, (height + 2) << 6, text + 2 * first, 0xFFFFFFFFu);
    guest_write32(row + R::row_drawn, drawn);
    const s32 length = static_cast<s32>(game_nid(ctx, kNidTextLength, text));
    const u32 end = first + drawn;
    // Example: a row starting at 0 that fits 10 characters, with a space at index 10, records 11,
    // so the next row starts at 11 instead of on the space.
    if (static_cast<s32>(end) < length && guest_read16(text + 2 * end) == 0x0020) {
      drawn += 1;
      guest_write32(row + R::row_drawn, drawn);
    }
    first += drawn;
  }
  swap_ret(ctx, game_rel(ctx, kSetTextBoxFont, font_state));
}

// Each entry binds a module offset to its handler under a libtitle name; entries with a second
// function also report which guest memory the handler writes.
void swaps_init_title_d() {
  title_register("libtitle.LoadMenuArchive", kLoadMenuArchive, title_load_menu_archive);
  title_register("libtitle.LoadMenuArchives", 0x3EF0, title_load_menu_archives);
  title_register("libtitle.SetupMenuInput", kSetupMenuInput, title_setup_menu_input);
  title_register("libtitle.StepFadeTable", 0x55F8, title_step_fade_table, 0, title_step_fade_table_writes);
  title_register("libtitle.PrepareMenuDraw", kPrepareMenuDraw, title_prepare_menu_draw);
  title_register("libtitle.InitFlow", 0x230, title_init_flow);
  title_register("libtitle.OpeningStep", 0x5C0, title_opening_step);
  title_register("libtitle.LoadingStep", 0x3144, title_loading_step);
  title_register("libtitle.DrawBackground", 0x73E0, title_draw_background);
  title_register("libtitle.DrawListLabel", kTitleDrawListLabel, title_draw_list_label);
  title_register("libtitle.EnterTitleMenu", 0x707C, title_enter_title_menu);
  title_register("libtitle.BuildMenuInput", kBuildMenuInput, title_build_menu_input);
  title_register("libtitle.MenuScreenStep", 0x690, title_menu_screen_step);
  title_register("libtitle.DrawLogos", 0x4488, title_draw_logos);
  title_register("libtitle.StartFade", 0x49AC, title_start_fade, 0, title_screen_state_writes);
  title_register("libtitle.LayoutRows", 0x8658, title_layout_rows);
  title_register("libtitle.LayoutRowsFloat", kLayoutRowsFloat, title_layout_rows_float);
  title_register("libtitle.DrawMenuRows", 0x89D4, title_draw_menu_rows);
  title_register("libtitle.ResetInfoBox", 0xCB74, title_reset_info_box, 0, title_reset_info_box_writes);
  title_register("libtitle.StartMenuInput", kStartMenuInput, title_start_menu_input);
}
// Registration runs at program start-up, before any title code is called.
HM_STARTUP(swaps_init_title_d);

}  // namespace
