// The options screen (screen 17): its entry, step machine and the transfer
// of the game's settings word, the game's options page (four framed groups of
// rows, a cursor bar and a help box, in the classic or the PC-style look) and
// the PC's GRAPHICS page, whose rows show and change the graphics options at
// once.
#include <algorithm>
#include <cstdio>

#include "host/gfx_settings.h"
#include "swaps/title/title_frames.h"
#include "swaps/title/title_screens.h"

namespace {

using S = TitleScreenState;

// Module functions.
constexpr u32 kRequestScreen16 = 0x4B50, kCurrentLogoResource = 0x40D4, kInitOptionsScreen = 0x8D3C,
              kFreeOptionsScreen = 0x8FA4, kOptionsInput = 0x8FB4, kSlotLoad = 0x64DC, kSlotQuery = 0x65F4,
              kSlotSetRange = 0x6568, kSwitchScreen = 0x2700, kSlotDraw = 0x662C, kDrawMenuArrow = 0x66BC;

// Imports.
constexpr u32 kNidPad = 0xF5E3080C, kNidButtonMask = 0x8171F765, kNidSound = 0x2AE3C0AD,
              kNidAllocate = 0x41AABF28, kNidFree = 0x20E340D9, kNidLanguage = 0x31454993,
              kNidArchiveEntry = 0xC6C15111, kNidMessage = 0xE58C0FDC, kNidTextWidth = 0x66F8E113,
              kNidTextBegin = 0xB8AD96EA, kNidTextPut = 0x2A36F037, kNidTextEnd = 0xA4AFF8E6,
              kNidTextSize = 0x942B03D0, kNidTextColour = 0x60B55A50, kNidTextMode = 0xC9D9E989,
              kNidColour = 0x23E69878, kNidTexture = 0x9EA6989A, kNidTextureRect = 0x8EA6B1E7,
              kNidSprite = 0xFDD168CA;
// The settings' getters and setters.
constexpr u32 kNidGetA = 0xFD0CE644, kNidSetA = 0xEFA3AD6C, kNidGetB = 0x7790CFC1, kNidSetB = 0xF2E1778A,
              kNidGetC = 0x085FA98E, kNidSetC = 0xBBAEFACC, kNidGetFlag = 0xD6E88BCA, kNidSetFlag = 0x0EDCABED,
              kNidGetVolume = 0x94A4EC34, kNidSetVolume = 0xFFA11C10;

// Sound ids played through kNidSound. kSoundVolume2 is used only when row 2 changes its volume;
// every other move or step of a value plays kSoundMove.
enum Sound : u32 { kSoundMove = 25106, kSoundConfirm = 25107, kSoundCancel = 25108, kSoundVolume2 = 25112 };
// Direction bits, tested against both the pad's pressed word (pad + 4) and its repeat word (pad +
// 12).
enum Pad : u32 { kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80 };
// Results of options_input. title_options_step leaves the screen when kOptionsInput returns
// kLeave, and title_options_input returns kLeave when there is no record.
constexpr u32 kStay = 1, kLeave = 2;

// TitleOptionsScreen, 48 bytes.
struct Rec {
  // Bytes allocated from the title heap and zeroed word by word in title_init_options_screen:
  // twelve 32-bit fields.
  static constexpr u32 size = 48;
  // Offsets into the record. settings is the working word that rows edit, and saved is the copy
  // that cancel restores. input_seen is a byte that options_input sets and options_page clears.
  // blink counts input frames.
  static constexpr u32 kind = 0x00, row = 0x04, settings = 0x08, saved = 0x0C, input_seen = 0x10, heap = 0x14,
                       archive = 0x18, frame_image = 0x1C, panel_image = 0x20, blink = 0x24, text_colour = 0x28,
                       selected_colour = 0x2C;
};

// Module data of the page.
struct Img {
  // Offsets into module data, resolved with swap_mod. The panel descriptor sits one descriptor
  // stride after the frame descriptor (0x2AA88 + 64 = 0x2AAC8). messages is a per-language table
  // with the same stride.
  static constexpr u32 frame_kind0 = 0x2AA88, panel_kind0 = 0x2AAC8, frame_kind1 = 0x2AB08, cells = 0x2AB88,
                       styles = 0x2AC60, tab_rows = 0x2AC70, line_counts = 0x2AC74, volume_cells = 0x2AC7C,
                       arrow_cells = 0x2AC8C, toggle_cells = 0x2AC9C, messages = 0x2ACAC;
  // Stride between image descriptors, and between the message descriptors of successive languages.
  static constexpr u32 descriptor = 64;
};
// Ties this page's first descriptor to the offset the shared title code uses, so the build fails
// if the two drift apart.
static_assert(Img::frame_kind0 == TitleImage::options_images);

// Keeps both blink counters to 24 bits: after 0xFFFFFF the next increment gives 0.
constexpr u32 kBlinkMask = 0xFFFFFF;
// kWhite has every bit set. kBlack keeps only the top byte.
constexpr u32 kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
// Pixel height of one row. Rows and cursor bars step by it, and frame heights are multiples of it.
constexpr s32 kLine = 17;
// kLastRow is the last game-page row, matching cases 0..8 of changed_settings. kGraphicsLastRow is
// the last GRAPHICS row, where the up and down keys wrap.
constexpr u32 kGroups = 4, kLastRow = 8, kGraphicsLastRow = kOptionRows - 1;

// Address of the options record, or 0 when its allocation failed. Every drawing and input path
// checks for 0 first.
u32 screen_record() { return guest_read32(title_options_screen); }
// Reads a 32-bit field of the record at r.
u32 rec32(u32 r, u32 field) { return guest_read32(r + field); }
// The screen's current step, which title_options_step advances and the drawing code tests.
u16 step() { return title_state16(S::step); }
// Non-zero language results select the layout without row 2: group 2 has one volume line fewer and
// the cursor skips that row.
bool language_other(SwapCtx* ctx) { return game_nid(ctx, kNidLanguage) != 0; }
// Plays a sound id through the game's sound import.
void sound(SwapCtx* ctx, u32 id) { game_nid(ctx, kNidSound, id); }

// --- the settings word ---

// Bits of a field in the settings word.
struct Field {
  // A field is mask << shift inside the settings word.
  u32 shift, mask;
};
// Layout of the word: bit 0 A, bits 1-2 B, bits 3-4 C, bit 5 flag 0, bit 6 flag 3, bit 7 flag 2,
// then three 8-bit volumes at bits 8, 16 and 24 for channels 2, 0 and 1.
constexpr Field kBitA{0, 1}, kFieldB{1, 3}, kFieldC{3, 3}, kFlag0{5, 1}, kFlag3{6, 1}, kFlag2{7, 1},
    kVolume2{8, 0xFF}, kVolume0{16, 0xFF}, kVolume1{24, 0xFF};
// Example: word 0x1F with kFieldB gives (0x1F >> 1) & 3 = 3.
u32 get_field(u32 word, Field f) { return (word >> f.shift) & f.mask; }
// Clears the field, then ORs in v cut to the mask, so a too-large v cannot spill into neighbours.
// Example: put_field(0, kFieldC, 2) = 2 << 3 = 0x10.
u32 put_field(u32 word, Field f, u32 v) { return (word & ~(f.mask << f.shift)) | ((v & f.mask) << f.shift); }

// Byte 0 is written back after every getter: the game keeps it current in
// guest memory while the others are asked.
void read_bit_field(u32 p, Field f, u32 value) { guest_write8(p, static_cast<u8>(put_field(guest_read8(p), f, value))); }

// Fills the word at guest address p from the game's getters. The bit fields are merged one at a
// time into byte 0, and bytes 1 to 3 take the low byte of each volume getter. The & 3 and & 1 cut
// getter results to their field's width before put_field masks again.
void title_read_settings(SwapCtx* ctx, u32 p) {
  read_bit_field(p, kBitA, game_nid(ctx, kNidGetA));
  read_bit_field(p, kFieldB, game_nid(ctx, kNidGetB) & 3);
  guest_write8(p + 1, static_cast<u8>(game_nid(ctx, kNidGetVolume, 2)));
  guest_write8(p + 2, static_cast<u8>(game_nid(ctx, kNidGetVolume, 0)));
  guest_write8(p + 3, static_cast<u8>(game_nid(ctx, kNidGetVolume, 1)));
  read_bit_field(p, kFieldC, game_nid(ctx, kNidGetC) & 3);
  read_bit_field(p, kFlag2, game_nid(ctx, kNidGetFlag, 2) & 1);
  read_bit_field(p, kFlag0, game_nid(ctx, kNidGetFlag, 0) & 1);
  read_bit_field(p, kFlag3, game_nid(ctx, kNidGetFlag, 3) & 1);
}

// Reads the word once and sends each field to its setter: channel 2, 0, 1 for the volumes and
// flags 2, 0, 3. This runs on confirm, on cancel after restoring saved, and through
// libtitle.WriteSettings.
void title_apply_settings(SwapCtx* ctx, u32 p) {
  const u32 w = guest_read32(p);
  game_nid(ctx, kNidSetA, get_field(w, kBitA));
  game_nid(ctx, kNidSetB, get_field(w, kFieldB));
  game_nid(ctx, kNidSetVolume, 2, get_field(w, kVolume2));
  game_nid(ctx, kNidSetVolume, 0, get_field(w, kVolume0));
  game_nid(ctx, kNidSetVolume, 1, get_field(w, kVolume1));
  game_nid(ctx, kNidSetC, get_field(w, kFieldC));
  game_nid(ctx, kNidSetFlag, 2, get_field(w, kFlag2));
  game_nid(ctx, kNidSetFlag, 0, get_field(w, kFlag0));
  game_nid(ctx, kNidSetFlag, 3, get_field(w, kFlag3));
}

// Entry points for ReadSettings and WriteSettings: argument 0 is the guest address of the settings
// word.
void title_read_settings_swap(SwapCtx* ctx) { title_read_settings(ctx, swap_arg(ctx, 0)); }
void title_write_settings_swap(SwapCtx* ctx) { title_apply_settings(ctx, swap_arg(ctx, 0)); }

// --- the record ---

void title_init_options_screen(SwapCtx* ctx) {
  // Arguments: the heap to allocate from, the archive the images and messages come from, and the
  // screen kind.
  const u32 heap = swap_arg(ctx, 0), archive = swap_arg(ctx, 1), kind = swap_arg(ctx, 2);
  const u32 block = game_nid(ctx, kNidAllocate, heap, Rec::size);
  // Stored before the null check, so a failed allocation leaves title_options_screen at 0 and
  // every caller of screen_record sees no record.
  guest_write32(title_options_screen, block);
  if (!block) {
    // Without a record the page draws nothing and its input leaves at once.
    static bool told = false;
    swap_tell_once(told, "[decomp] libtitle.InitOptionsScreen: sem memoria para o registo das opcoes\n");
    return;
  }
  // Zeroes all 48 bytes, so blink, input_seen and both image handles start at 0 until options_page
  // fills them.
  for (u32 i = 0; i < Rec::size; i += 4) guest_write32(block + i, 0);
  guest_write32(block + Rec::kind, kind);
  guest_write32(block + Rec::heap, heap);
  guest_write32(block + Rec::archive, archive);
  // settings and saved both start from the game's current values. saved is left untouched
  // afterwards, so cancel can restore it.
  title_read_settings(ctx, block + Rec::settings);
  title_read_settings(ctx, block + Rec::saved);
  // Any non-zero kind starts the cursor on row 3, the first row options_input allows for kind 1.
  // Kind 0 starts on row 0.
  guest_write32(block + Rec::row, kind ? 3 : 0);
  // Unselected text is black for a non-zero kind and white for kind 0. Selected text is black for
  // both.
  guest_write32(block + Rec::text_colour, kind ? kBlack : kWhite);
  guest_write32(block + Rec::selected_colour, kBlack);
}

// The record's address stays in title_options_screen after the free.
void title_free_options_screen(SwapCtx* ctx) {
  // Returns the free's result to the caller. With no record nothing is freed and no value is set.
  const u32 r = screen_record();
  if (!r) return;
  swap_ret(ctx, game_nid(ctx, kNidFree, rec32(r, Rec::heap), r));
}

void title_enter_options_screen(SwapCtx* ctx) {
  // Argument 0 is the screen number to record and argument 1 the step to start at.
  const u32 screen = swap_arg(ctx, 0), first_step = swap_arg(ctx, 1);
  game_rel(ctx, kRequestScreen16, 0, kTitleNoRequest, kTitleNextValue);
  // Resets substep and the frame counter that title_draw_options increments once per draw.
  title_set_state16(S::substep, 0);
  title_set_state16(S::screen, screen);
  title_set_state16(S::step, first_step);
  guest_write32(TitleScreenState::addr + S::screen_time, 0);
  guest_write32(title_tint, kWhite);
  guest_write32(title_tint + 4, kWhite);
  // The GRAPHICS page only keeps the archive for graphics_page. The game page builds its record
  // through kInitOptionsScreen, which reaches title_init_options_screen as registered below, with
  // kind 0.
  const u32 archive = game_rel(ctx, kCurrentLogoResource);
  if (title_graphics_page)
    title_graphics_archive = static_cast<s32>(archive);
  else
    game_rel(ctx, kInitOptionsScreen, guest_read32(title_heap), archive, 0);
  // Loads slots 5, 6 and 13. Slot 13 is loaded with 16 as its last value, and step 2 waits until
  // kSlotQuery reports 16 for it. The result of the last load is returned.
  game_rel(ctx, kSlotLoad, 5, 2, 0, 480);
  game_rel(ctx, kSlotLoad, 6, 2, 0, 480);
  swap_ret(ctx, game_rel(ctx, kSlotLoad, 13, 2, 0, 16));
}

// --- the game page's input ---

// A one-bit row: left sets, right clears, a sound on every press.
u32 change_bit(SwapCtx* ctx, u32 w, Field f, bool left) {
  // The sound plays even when the bit already has the pressed value. Left gives 1, right gives 0.
  sound(ctx, kSoundMove);
  return put_field(w, f, left ? 1 : 0);
}
// A ranged row: a step within 0..last, a sound only when it moved.
u32 change_range(SwapCtx* ctx, u32 w, Field f, bool left, u32 last, u32 sound_id) {
  // Example: kFieldB at 2 with right and last 2 returns w unchanged and silent. At 1 with left it
  // becomes 0 with a sound.
  const u32 v = get_field(w, f);
  if (left ? v == 0 : v == last) return w;
  sound(ctx, sound_id);
  return put_field(w, f, left ? v - 1 : v + 1);
}
// A volume goes to the system at once, moved or not.
u32 change_volume(SwapCtx* ctx, u32 w, Field f, u32 channel, bool left, u32 sound_id) {
  // Volumes step within 0..15, although their field holds 8 bits. The setter is called even when
  // the value did not move, so the game hears every press.
  w = change_range(ctx, w, f, left, 15, sound_id);
  game_nid(ctx, kNidSetVolume, channel, get_field(w, f));
  return w;
}

// Maps a cursor row to its field: rows 0 and 1 to A and B, rows 2 to 4 to volume channels 2, 0 and
// 1, row 5 to C, rows 6 to 8 to flags 0, 2 and 3. Other rows leave w as it was.
u32 changed_settings(SwapCtx* ctx, u32 row, u32 w, bool left) {
  switch (row) {
    case 0: return change_bit(ctx, w, kBitA, left);
    case 1: return change_range(ctx, w, kFieldB, left, 2, kSoundMove);
    case 2: return change_volume(ctx, w, kVolume2, 2, left, kSoundVolume2);
    case 3: return change_volume(ctx, w, kVolume0, 0, left, kSoundMove);
    case 4: return change_volume(ctx, w, kVolume1, 1, left, kSoundMove);
    case 5: return change_range(ctx, w, kFieldC, left, 3, kSoundMove);
    case 6: return change_bit(ctx, w, kFlag0, left);
    case 7: return change_bit(ctx, w, kFlag2, left);
    case 8: return change_bit(ctx, w, kFlag3, left);
    default: return w;
  }
}

// Row 3 goes up to row 1 (row 2 is the first language's only); down skips
// row 2 for the other languages.
s32 row_above(s32 row) { return row == 3 ? 1 : row - 1; }
// Example: from row 1, down gives 3 when language_other is true and 2 otherwise. Up from row 3
// gives 1 for either language.
s32 row_below(SwapCtx* ctx, s32 row) { return row + 1 == 2 && language_other(ctx) ? 3 : row + 1; }

// A fresh press wraps at both ends, while repeat alone stops there. Example: first 0 at row 0,
// pressed up goes to row 8, and repeat up does nothing. Up is checked before down, so one call
// moves at most one row.
void move_cursor(SwapCtx* ctx, u32 r, u32 pressed, u32 repeat, s32 first) {
  const s32 row = static_cast<s32>(rec32(r, Rec::row));
  s32 to = row;
  if (pressed & kUp) {
    sound(ctx, kSoundMove);
    // For kind 1 (first 3), row_above is only reached from rows above 3, so the cursor never lands
    // on rows 1 or 2.
    to = row > first ? row_above(row) : static_cast<s32>(kLastRow);
  } else if (repeat & kUp) {
    if (row <= first) return;
    sound(ctx, kSoundMove);
    to = row_above(row);
  } else if (pressed & kDown) {
    sound(ctx, kSoundMove);
    // Rows 0 to 7 step down. Row 8 wraps to first on a fresh press.
    to = row <= 7 ? row_below(ctx, row) : first;
  } else if (repeat & kDown) {
    if (row > 7) return;
    sound(ctx, kSoundMove);
    to = row_below(ctx, row);
  } else {
    return;
  }
  // Reached only when a direction was handled; every other branch returns without writing.
  guest_write32(r + Rec::row, static_cast<u32>(to));
}

// Marks input as seen this frame, handles confirm, then cancel, then a value change or a cursor
// move, and finally advances blink. options_page clears input_seen after drawing, so the cursor
// bar and selected colour show only on frames where this ran.
u32 options_input(SwapCtx* ctx, u32 r) {
  const u32 pad = game_nid(ctx, kNidPad);
  guest_write8(r + Rec::input_seen, 1);
  // Kind 1 keeps the cursor on rows 3 and up.
  const s32 first = rec32(r, Rec::kind) == 1 ? 3 : 0;
  const u32 pressed = guest_read32(pad + 4), repeat = guest_read32(pad + 12);
  // Confirm and cancel masks come from kNidButtonMask with indices 0 and 1. Both are tested
  // against the repeat word, not the pressed word.
  if (repeat & game_nid(ctx, kNidButtonMask, 0)) {
    sound(ctx, kSoundConfirm);
    title_apply_settings(ctx, r + Rec::settings);
    return kLeave;
  }
  if (repeat & game_nid(ctx, kNidButtonMask, 1)) {
    sound(ctx, kSoundCancel);
    // Copies saved over settings before applying. Volumes already sent live by change_volume are
    // thereby put back as well.
    guest_write32(r + Rec::settings, rec32(r, Rec::saved));
    title_apply_settings(ctx, r + Rec::settings);
    return kLeave;
  }
  if (repeat & (kLeft | kRight)) {
    // When left and right are both held, left wins.
    const u32 w = changed_settings(ctx, rec32(r, Rec::row), rec32(r, Rec::settings), (repeat & kLeft) != 0);
    guest_write32(r + Rec::settings, w);
  } else {
    move_cursor(ctx, r, pressed, repeat, first);
  }
  // arrows reads bit 3 of this counter, so the arrows switch colour every 8 input frames.
  guest_write32(r + Rec::blink, (rec32(r, Rec::blink) + 1) & kBlinkMask);
  return kStay;
}

void title_options_input(SwapCtx* ctx) {
  const u32 r = screen_record();
  // Without a record the screen leaves on its first input frame.
  swap_ret(ctx, r ? options_input(ctx, r) : kLeave);
}

// --- the GRAPHICS page's input ---

// Leaving keeps every choice: each was applied when it was made.
bool graphics_input(SwapCtx* ctx) {
  // Sets the cursor flag on every input frame so graphics_page shows the bar. Confirm and cancel
  // both just leave, since set_option applied each choice when it was made.
  const u32 pad = game_nid(ctx, kNidPad);
  title_graphics_cursor = 1;
  title_graphics_blink = static_cast<s32>((static_cast<u32>(title_graphics_blink) + 1) & kBlinkMask);
  const u32 repeat = guest_read32(pad + 12), pressed = guest_read32(pad + 4);
  if (repeat & game_nid(ctx, kNidButtonMask, 0)) {
    sound(ctx, kSoundConfirm);
    return true;
  }
  if (repeat & game_nid(ctx, kNidButtonMask, 1)) {
    sound(ctx, kSoundCancel);
    return true;
  }
  const s32 row = title_graphics_row;
  const int index = option_index(row), count = option_count(row);
  // Left at index 0 does nothing unless right is also held, in which case it falls through to the
  // right branch. Example: index 0 of 3 with both held moves to index 1.
  if (repeat & kLeft) {
    if (index > 0) {
      sound(ctx, kSoundMove);
      set_option(row, index - 1);
      return false;
    }
    if (!(repeat & kRight)) return false;
  }
  // Right stops at count - 1 without sound, and returns without reading up or down, so left/right
  // and up/down never act in the same frame.
  if (repeat & kRight) {
    if (index < count - 1) {
      sound(ctx, kSoundMove);
      set_option(row, index + 1);
    }
    return false;
  }
  // Up and down repeat, but wrap only on a fresh press. Example: row 0 with repeat up stays put,
  // while pressed up jumps to kGraphicsLastRow.
  const u32 held = repeat | pressed;
  if (held & kUp) {
    if (row > 0 || (pressed & kUp)) {
      sound(ctx, kSoundMove);
      title_graphics_row = row > 0 ? row - 1 : static_cast<s32>(kGraphicsLastRow);
    }
  } else if (held & kDown) {
    if (row < static_cast<s32>(kGraphicsLastRow) || (pressed & kDown)) {
      sound(ctx, kSoundMove);
      title_graphics_row = row < static_cast<s32>(kGraphicsLastRow) ? row + 1 : 0;
    }
  }
  return false;
}

// Step 0 moves to 1 at once. Step 2 waits on slot 13. Step 3 reads input and moves to 4 on leave.
// Step 5 tears down and switches the screen. Steps without a case do nothing here.
void title_options_step(SwapCtx* ctx) {
  switch (step()) {
    case 0: title_set_state16(S::step, 1); break;
    case 2:
      // The query result is compared as signed. Once slot 13 reports 16, its range is set to
      // 17..96 and input starts.
      if (static_cast<s32>(game_rel(ctx, kSlotQuery, 13)) == 16) {
        game_rel(ctx, kSlotSetRange, 13, 2, 17, 96);
        title_set_state16(S::step, 3);
      }
      break;
    case 3: {
      // The game page's input goes through kOptionsInput, which reaches title_options_input as
      // registered below.
      const bool leave = title_graphics_page ? graphics_input(ctx) : game_rel(ctx, kOptionsInput) == kLeave;
      if (!leave) break;
      game_rel(ctx, kRequestScreen16, 1, kTitleNoRequest, 5);
      title_set_state16(S::step, 4);
      break;
    }
    case 5:
      if (title_graphics_page) {
        // Cleared before switching, so later calls of this module treat the screen as the game
        // page. Only the game page has a record to free.
        title_graphics_page = 0;
        game_rel(ctx, kSwitchScreen, 9, 9);
      } else {
        game_rel(ctx, kFreeOptionsScreen);
        game_rel(ctx, kSwitchScreen, 9, 8);
      }
      break;
    default: break;
  }
}

// --- drawing: sprites and texts ---

struct Cell {
  // Four signed 16-bit values per cell: source position and size in the image.
  s32 u, v, w, h;
};
// Cells are 8 bytes apart. Example: cell 2 of Img::cells is read at swap_mod(0x2AB88) + 16.
Cell cell_at(SwapCtx* ctx, u32 offset, u32 i) {
  const u32 at = swap_mod(ctx, offset) + 8 * i;
  return {guest_read_s16(at), guest_read_s16(at + 2), guest_read_s16(at + 4), guest_read_s16(at + 6)};
}

// Each call takes the draw cursor and returns the advanced one, so the order of these calls is the
// order of the commands. The chain ends by setting the colour to kWhite and binding image, and
// each draw_sprite repeats the whole setup.
u32 setup_sprites(SwapCtx* ctx, u32 cursor, u32 image) {
  cursor = game_nid(ctx, 0x1D98951B, cursor);
  cursor = game_nid(ctx, 0x399AC68A, cursor);
  cursor = game_nid(ctx, 0x42110BF9, cursor);
  cursor = game_nid(ctx, 0xE6E4401F, cursor);
  cursor = game_nid(ctx, 0xF462EE6E, cursor, 9);
  cursor = game_nid(ctx, 0x4175E3DB, cursor, 1);
  cursor = game_nid(ctx, 0x4175E3DB, cursor, 10);
  cursor = game_nid(ctx, 0xF462EE6E, cursor, 4);
  cursor = game_nid(ctx, 0x5CBB9E43, cursor, 0, 2, 3);
  cursor = game_nid(ctx, kNidColour, cursor, kWhite);
  return game_nid(ctx, kNidTexture, cursor, image);
}

// A sprite of the image: source (sw, sh) from texel (u, v), drawn (dw, dh) at (x, y).
struct Sprite {
  s32 x, y, u, v, sw, sh, dw, dh;
};
// Sets the source and drawn sizes, then places the sprite at (x, y) with source texel (u, v).
u32 put_sprite(SwapCtx* ctx, u32 cursor, const Sprite& s) {
  cursor = game_nid(ctx, kNidTextureRect, cursor, s.sw, s.sh, s.dw, s.dh);
  return game_nid(ctx, kNidSprite, cursor, s.x, s.y, 0, s.u, s.v);
}
u32 draw_sprite(SwapCtx* ctx, u32 cursor, u32 image, const Sprite& s) {
  return put_sprite(ctx, setup_sprites(ctx, cursor, image), s);
}
// Takes the source from the cell and the drawn size from the caller.
Sprite cell_sprite(const Cell& c, s32 x, s32 y, s32 dw, s32 dh) { return {x, y, c.u, c.v, c.w, c.h, dw, dh}; }

// Picks the message table of the current language (64 bytes per language) from the record's
// archive, using archive 0 when there is no record. Positions and widths go to the text calls
// times 64.
u32 draw_option_text(SwapCtx* ctx, u32 cursor, s32 x, s32 y, s32 width, u32 id, bool centre) {
  const u32 r = screen_record();
  const u32 lang = game_nid(ctx, kNidLanguage);
  const u32 archive = r ? rec32(r, Rec::archive) : 0;
  const u32 table = game_nid(ctx, kNidArchiveEntry, archive, swap_mod(ctx, Img::messages + Img::descriptor * lang));
  const u32 text = game_nid(ctx, kNidMessage, table, id);
  if (centre) {
    // The text width comes back in 64ths of a pixel. Example: box 54 wide and text 30 wide gives x
    // + 12 and width 30. Text wider than the box keeps x and the box width.
    const s32 w = guest_sra(static_cast<s32>(game_nid(ctx, kNidTextWidth, text)), 6);
    if (w < width) {
      x = guest_add(x, guest_sra(guest_sub(width, w), 1));
      width = w;
    }
  }
  game_nid(ctx, kNidTextBegin, cursor);
  game_nid(ctx, kNidTextPut, static_cast<u32>(x) * 64, static_cast<u32>(y) * 64,
           static_cast<u32>(guest_add(width, 2)) * 64, text);
  return game_nid(ctx, kNidTextEnd);
}

// Draws 15 cells 7 pixels apart, full below level and empty from it, all at the full cell's size.
// Example: level 4 draws cells 0 to 3 full and 4 to 14 empty, the last one at x + 98.
u32 volume_bar(SwapCtx* ctx, u32 cursor, u32 image, u32 level, s32 x, s32 y) {
  const Cell full = cell_at(ctx, Img::volume_cells, 0), empty = cell_at(ctx, Img::volume_cells, 1);
  for (u32 i = 0; i < 15; ++i) {
    const Cell& c = i < (level & 0xFF) ? full : empty;
    cursor = draw_sprite(ctx, cursor, image, cell_sprite(c, guest_add(x, 7 * static_cast<s32>(i)), y, full.w, full.h));
  }
  return cursor;
}

// Left arrow unless at choice 0, right arrow unless at the last; both blink
// on bit 3 of the frame counter.
u32 arrows(SwapCtx* ctx, u32 cursor, u32 image, u32 blink, s32 x, s32 y, u32 index, u32 last, s32 step) {
  // Both arrows use the first cell's size.
  const Cell first = cell_at(ctx, Img::arrow_cells, 0);
  // Only the low bytes are compared. Example: index 0 of last 2 shows just the right arrow.
  const bool shown[2] = {(index & 0xFF) != 0, (index & 0xFF) != (last & 0xFF)};
  for (u32 i = 0; i < 2; ++i) {
    if (!shown[i]) continue;
    const Cell c = cell_at(ctx, Img::arrow_cells, i);
    cursor = setup_sprites(ctx, cursor, image);
    // Alternates between kWhite and the same value with a zero top byte.
    cursor = game_nid(ctx, kNidColour, cursor, (blink & 8) ? kWhite : 0x00FFFFFFu);
    // The left arrow sits at x and the right one at x + step: 68 on the game page, 128 on the
    // GRAPHICS page.
    cursor = put_sprite(ctx, cursor, cell_sprite(c, guest_add(x, static_cast<s32>(i) * step), y, first.w, first.h));
  }
  return cursor;
}

u32 toggle(SwapCtx* ctx, u32 cursor, u32 image, u32 kind, u32 value, s32 x, s32 y) {
  // A non-zero kind draws cell 0 and kind 0 draws cell 1, both at cell 0's size. A set value moves
  // the sprite to x - 2, a clear one to x + 33. From option_row's x + 137 that is x + 135 or x +
  // 170, just left of the two texts.
  const Cell first = cell_at(ctx, Img::toggle_cells, 0), c = cell_at(ctx, Img::toggle_cells, kind ? 0 : 1);
  const s32 at = (value & 0xFF) ? guest_sub(x, 2) : guest_add(x, 33);
  return draw_sprite(ctx, cursor, image, cell_sprite(c, at, y, first.w, first.h));
}

// --- drawing: the game page's rows ---

struct Label {
  u32 id;
  s32 width;
};
Label row_label(SwapCtx* ctx, u32 group, u32 line) {
  switch (group) {
    case 0: return {line + 1, 120};
    case 1: return {line + 2, 123};
    case 2:
      if (line == 0) return {3, 202};
      return {line + 3 + (language_other(ctx) ? 1 : 0), 92};
    default: {
      constexpr u32 ids[] = {8, 9, 11, 18};
      if (line >= 1 && line <= 4) return {ids[line - 1], 122};
      return {7, 202};
    }
  }
}

// Texts 12 and 13, each centred in a 30-pixel box at x + 136 and x + 171.
u32 on_off_texts(SwapCtx* ctx, u32 cursor, s32 x, s32 y) {
  cursor = draw_option_text(ctx, cursor, guest_add(x, 136), y, 30, 12, true);
  return draw_option_text(ctx, cursor, guest_add(x, 171), y, 30, 13, true);
}

// The volume of a line of group 2: row 2 only shows for the first language.
u32 volume_of_line(SwapCtx* ctx, u32 w, u32 line) {
  if (!language_other(ctx)) return line >= 1 && line <= 3 ? (w >> (8 * line)) & 0xFF : 0;
  return line == 1 || line == 2 ? (w >> (8 * (line + 1))) & 0xFF : 0;
}

u32 option_row(SwapCtx* ctx, u32 cursor, u32 r, u32 group, u32 line, bool selected, s32 x, s32 y) {
  const s32 ry = guest_add(guest_add(y, 5), guest_mul(kLine, static_cast<s32>(line))), rx = guest_add(x, line ? 10 : 8);
  const Label label = row_label(ctx, group, line);
  // The header lines of groups 2 and 3 use text size 12, every other line size 13.
  const u32 size = line == 0 && (group == 2 || group == 3) ? 12 : 13;
  game_nid(ctx, kNidTextSize, size, size);
  const bool seen = guest_read8(r + Rec::input_seen) != 0;
  // The selected colour needs the row to be selected and input to have run this frame.
  game_nid(ctx, kNidTextColour, rec32(r, selected && seen ? Rec::selected_colour : Rec::text_colour));
  game_nid(ctx, kNidTextMode, 1);
  cursor = draw_option_text(ctx, cursor, rx, ry, label.width, label.id, false);
  game_nid(ctx, kNidTextMode, 1);
  const u32 w = rec32(r, Rec::settings), panel = rec32(r, Rec::panel_image), blink = rec32(r, Rec::blink);
  switch (group) {
    case 0:
      cursor = toggle(ctx, cursor, panel, 1, get_field(w, kBitA), guest_add(x, 137), ry);
      return on_off_texts(ctx, cursor, x, ry);
    case 1: {
      const u32 field = get_field(w, kFieldB);
      cursor = draw_option_text(ctx, cursor, guest_add(x, 144), ry, 54, 15 + field, true);
      // Arrows show only on the selected row. Field B has choices 0..2, with texts 15 to 17.
      return selected ? arrows(ctx, cursor, panel, blink, guest_add(x, 132), ry, field, 2, 68) : cursor;
    }
    case 2:
      if (line == 0) return cursor;
      return volume_bar(ctx, cursor, panel, volume_of_line(ctx, w, line), guest_add(x, 106), ry);
    case 3: {
      if (line == 1) {
        const u32 field = get_field(w, kFieldC);
        cursor = draw_option_text(ctx, cursor, guest_add(x, 144), ry, 54, 14 + field, true);
        // Field C has choices 0..3, with texts 14 to 17.
        return selected ? arrows(ctx, cursor, panel, blink, guest_add(x, 132), ry, field, 3, 68) : cursor;
      }
      if (line < 2 || line > 4) return cursor;
      const Field flags[] = {kFlag0, kFlag2, kFlag3};
      cursor = toggle(ctx, cursor, panel, 0, get_field(w, flags[line - 2]), guest_add(x, 137), ry);
      return on_off_texts(ctx, cursor, x, ry);
    }
    default: return cursor;
  }
}

// --- drawing: frames, cursor bar and help box ---

constexpr u8 kStyleColours[20][3] = {
    {251, 147, 13}, {183, 79, 128}, {105, 78, 180}, {183, 144, 83}, {84, 175, 183}, {170, 184, 82}, {86, 96, 134},
    {163, 147, 104}, {83, 145, 192}, {129, 77, 193}, {174, 77, 192}, {193, 78, 133}, {205, 7, 11}, {14, 30, 201},
    {205, 7, 11}, {14, 30, 201}, {0, 0, 0}, {0, 0, 0}, {110, 78, 108}, {81, 103, 108}};

// The style colour darkened to dark% and lightened by light% towards white.
TitleFrameTint style_tint(u32 style, u32 dark, u32 light) {
  // style % 20 keeps any style inside the table. Example: component 200 with dark 38 and light 45
  // gives 200 * 38 / 100 = 76 and 200 + 55 * 45 / 100 = 224.
  TitleFrameTint t{false, {}, {}};
  for (int c = 0; c < 3; ++c) {
    const u32 v = kStyleColours[style % 20][c];
    t.first[c] = static_cast<u8>(v * dark / 100);
    t.second[c] = static_cast<u8>(v + (255 - v) * light / 100);
  }
  return t;
}

// Binds the image through the sprite setup, then draws tinted frame layers over it.
u32 gradient_panel(SwapCtx* ctx, u32 cursor, u32 image, s32 x, s32 y, s32 w, s32 h, const TitleFrameTint& tint) {
  cursor = setup_sprites(ctx, cursor, image);
  return title_draw_frame_layers(ctx, cursor, kWhite, x, y, w, h, tint);
}

// One group's frame: two image handles, line count, position and width, and the style and tab row
// chosen from module data.
struct FrameArgs {
  u32 frame_image, tab_image;
  s32 lines, x, y, width;
  u32 style, tab_row;
};

// Draws cells 0 to 8 as a 3 x 3 grid. The middle column stretches to the width between the
// corners, row 1 sits at the bottom (y + 17 * (lines - 1)), and row 2 fills from y + 10 downward.
// The style shifts the source by 20 * (style % 6) and 24 * (style / 6): style 8 gives (40, 24).
u32 classic_frame(SwapCtx* ctx, u32 cursor, const FrameArgs& f) {
  const s32 h = kLine * (f.lines - 1);
  const Cell c0 = cell_at(ctx, Img::cells, 0), c2 = cell_at(ctx, Img::cells, 2);
  const s32 du = 20 * static_cast<s32>(f.style % 6), dv = 24 * static_cast<s32>(f.style / 6);
  // A one-line frame draws only the top row of three cells and no tab.
  const u32 count = f.lines >= 2 ? 9 : 3;
  for (u32 i = 0; i < count; ++i) {
    const Cell c = cell_at(ctx, Img::cells, i);
    const u32 col = i % 3, row = i / 3;
    const s32 x = col == 2 ? f.x + f.width - c.w : f.x + c.u;
    const s32 w = col == 1 ? f.width - c2.w - c0.w : c.w;
    const s32 y = row == 0 ? f.y : row == 1 ? f.y + h : f.y + 10;
    const s32 dh = row == 2 ? kLine * f.lines - 10 : c.h;
    cursor = draw_sprite(ctx, cursor, f.frame_image, {x, y, c.u + du, c.v + dv, c.w, c.h, w, dh});
  }
  if (f.lines < 2) return cursor;
  const Cell t9 = cell_at(ctx, Img::cells, 9), t10 = cell_at(ctx, Img::cells, 10), t11 = cell_at(ctx, Img::cells, 11);
  // The tab uses cells 9 to 11 shifted down 16 texels per tab row. Its middle stretches to width -
  // t9.w - t11.w - 9.
  const s32 tv = 16 * static_cast<s32>(f.tab_row), ty = f.y + 4;
  cursor = draw_sprite(ctx, cursor, f.tab_image, {f.x + t9.u + 4, ty, t9.u, t9.v + tv, t9.w, t9.h, t9.w, t9.h});
  cursor = draw_sprite(ctx, cursor, f.tab_image,
                       {f.x + t10.u + 4, ty, t10.u, t10.v + tv, t10.w, t10.h, f.width - t9.w - t11.w - 9, t10.h});
  return draw_sprite(ctx, cursor, f.tab_image,
                     {f.x + f.width - t11.w - 5, ty, t11.u, t11.v + tv, t11.w, t11.h, t11.w, t11.h});
}

u32 modern_frame(SwapCtx* ctx, u32 cursor, const FrameArgs& f) {
  // A one-line frame is cell 0 high. A longer one is 17 * (lines - 1) plus cell 3's height, and it
  // gets a 13-pixel header band in a lighter tint.
  const s32 h = f.lines == 1 ? cell_at(ctx, Img::cells, 0).h : kLine * (f.lines - 1) + cell_at(ctx, Img::cells, 3).h;
  cursor = gradient_panel(ctx, cursor, f.frame_image, f.x, f.y, f.width, h, style_tint(f.style, 38, 45));
  if (f.lines < 2) return cursor;
  return title_draw_frame_layers(ctx, cursor, kWhite, f.x + 4, f.y + 4, f.width - 8, 13, style_tint(f.style, 78, 60));
}

u32 options_frame(SwapCtx* ctx, u32 cursor, const FrameArgs& f) {
  return modern_menus() ? modern_frame(ctx, cursor, f) : classic_frame(ctx, cursor, f);
}

constexpr TitleFrameTint kCursorTint = {false, {255, 196, 72}, {255, 238, 160}};

u32 options_cursor(SwapCtx* ctx, u32 cursor, u32 image, s32 x, s32 y, s32 width, s32 line) {
  const s32 bx = x + 4, by = y + kLine * line + 4, bw = width - 9, bh = 14;
  if (modern_menus()) return gradient_panel(ctx, cursor, image, bx, by, bw, bh, kCursorTint);
  return draw_sprite(ctx, cursor, image, cell_sprite(cell_at(ctx, Img::cells, 12), bx, by, bw, bh));
}

// Nine pieces around a 462 x 20 middle at (8, 246), the icon over it.
u32 help_box(SwapCtx* ctx, u32 cursor, u32 image_a, u32 image_b) {
  Cell p[9];
  for (u32 i = 0; i < 9; ++i) p[i] = cell_at(ctx, Img::cells, 17 + i);
  s32 xs[9], ys[9], ws[9], hs[9];
  const s32 row_y[3] = {246, 246 + p[0].h, 246 + p[0].h + std::max(0, 20 - p[8].h - p[2].h)};
  for (u32 row = 0; row < 3; ++row) {
    const s32 middle = std::max(0, 462 - p[3 * row + 2].w - p[3 * row].w);
    for (u32 col = 0; col < 3; ++col) {
      const u32 i = 3 * row + col;
      xs[i] = col == 0 ? 8 : col == 1 ? 8 + p[0].w : 8 + p[0].w + middle;
      ys[i] = row_y[row];
      ws[i] = col == 1 ? middle : p[i].w;
      hs[i] = row == 1 ? std::max(0, 20 - p[6 + col].h - p[col].h) : p[i].h;
    }
  }
  // The modern look draws a single panel from (8, 246) to the bottom-right corner of piece 8. The
  // classic look draws each of the nine pieces.
  if (modern_menus()) {
    cursor = gradient_panel(ctx, cursor, image_a, 8, 246, xs[8] + p[8].w - 8, ys[8] + p[8].h - 246,
                            kTitleTextWindowTint);
  } else {
    for (u32 i = 0; i < 9; ++i)
      cursor = draw_sprite(ctx, cursor, image_b, {xs[i], ys[i], p[i].u, p[i].v, p[i].w, p[i].h, ws[i], hs[i]});
  }
  const Cell icon = cell_at(ctx, Img::cells, 26);
  return draw_sprite(ctx, cursor, image_b, cell_sprite(icon, 12, 250, icon.w, icon.h));
}

// White text on the modern panels, black on the classic ones.
u32 help_colour() { return modern_menus() ? kWhite : kBlack; }

// --- drawing: the game page ---

struct Layout {
  u32 style[kGroups], tab_row[kGroups];
  s32 lines[kGroups];
};
// Reads, per group, a 32-bit style, an 8-bit tab row and a 16-bit line count from module data.
Layout read_layout(SwapCtx* ctx) {
  Layout l{};
  for (u32 k = 0; k < kGroups; ++k) {
    l.style[k] = guest_read32(swap_mod(ctx, Img::styles + 4 * k));
    l.tab_row[k] = guest_read8(swap_mod(ctx, Img::tab_rows + k));
    l.lines[k] = guest_read_s16(swap_mod(ctx, Img::line_counts + 2 * k));
  }
  return l;
}

// The group and line that hold row d; group 4 when none does.
struct Place {
  u32 group;
  s32 line;
};
Place cursor_place(const Layout& l, u32 d) {
  u32 n = 0;
  for (u32 k = 0; k < kGroups; ++k) {
    if (l.lines[k] <= 1) {
      if (n++ == d) return {k, 0};
      continue;
    }
    for (s32 line = 1; line < l.lines[k]; ++line)
      if (n++ == d) return {k, line};
  }
  return {kGroups, 0};
}

// Row 4 shows help 22, row 3 shows 23, and other rows show row + 19: row 0 is 19, row 5 is 24.
u32 help_text_id(u32 row) { return row == 4 ? 22 : row == 3 ? 23 : row + 19; }

// Looks up both images each frame and stores them in the record, where the single-piece
// replacements read the panel image. It then draws each group's frame, cursor bar and lines, then
// the help box and text, and clears input_seen.
u32 options_page(SwapCtx* ctx, u32 cursor) {
  const u32 r = screen_record();
  if (!r) return cursor;
  game_nid(ctx, kNidLanguage);
  const u32 row = rec32(r, Rec::row);
  u32 d = row & 0xFF;
  const bool other = language_other(ctx);
  Layout l = read_layout(ctx);
  if (other) {
    l.lines[2] = 3;
    if (static_cast<s32>(row) > 2) d = row - 1;
  }
  const u32 kind = rec32(r, Rec::kind);
  const u32 descriptor = swap_mod(ctx, kind == 1 ? Img::frame_kind1 : Img::frame_kind0);
  const u32 archive = rec32(r, Rec::archive);
  guest_write32(r + Rec::frame_image, game_nid(ctx, kNidArchiveEntry, archive, descriptor));
  guest_write32(r + Rec::panel_image, game_nid(ctx, kNidArchiveEntry, archive, descriptor + Img::descriptor));
  const u32 frame = rec32(r, Rec::frame_image), panel = rec32(r, Rec::panel_image);
  const Place at = cursor_place(l, d);
  // Kind 1 draws only groups 2 and 3.
  const u32 first = kind == 1 ? 2 : 0;
  // Groups are 8 pixels apart in the modern look and 6 in the classic one. The other language
  // starts 8 pixels lower.
  const s32 gap = modern_menus() ? 8 : 6, top = other ? 42 : 34;
  const bool seen = guest_read8(r + Rec::input_seen) != 0;
  s32 lines_before = 0;
  for (u32 k = first; k < kGroups; ++k) {
    // Example with the classic look, the first language, kind 0 and line counts 2, 2, 4, 5: group
    // 2 starts at 34 + 12 + 17 * 4 = 114.
    const s32 y = top + gap * static_cast<s32>(k) + kLine * lines_before;
    lines_before += l.lines[k];
    cursor = options_frame(ctx, cursor, {frame, panel, l.lines[k], 131, y, 218, l.style[k], l.tab_row[k]});
    // Drawn before the lines so their text lies over the bar.
    if (seen && k == at.group) cursor = options_cursor(ctx, cursor, frame, 131, y, 218, at.line);
    for (s32 line = 0; line < l.lines[k]; ++line)
      cursor = option_row(ctx, cursor, r, k, static_cast<u32>(line), k == at.group && line == at.line, 131, y);
  }
  cursor = help_box(ctx, cursor, frame, panel);
  game_nid(ctx, kNidTextSize, 13, 13);
  game_nid(ctx, kNidTextColour, help_colour());
  game_nid(ctx, kNidTextMode, 1);
  // The help text uses the raw row, not the remapped d.
  cursor = draw_option_text(ctx, cursor, 29, 251, 436, help_text_id(row), false);
  // Cleared so the cursor bar shows only after the next input frame sets the flag again.
  guest_write8(r + Rec::input_seen, 0);
  return cursor;
}

// --- drawing: the GRAPHICS page ---

constexpr const char* kGraphicsTitle = "GRAPHICS";

// Sets the text size, colour and mode, in that order, for the next texts.
void text_style(SwapCtx* ctx, u32 size, u32 colour) {
  game_nid(ctx, kNidTextSize, size, size);
  game_nid(ctx, kNidTextColour, colour);
  game_nid(ctx, kNidTextMode, 1);
}

// Draws one 8-line frame at (40, 36), 400 wide, in group 2's style. Inside it go the row names and
// their current choices at 58 + 17 * i, arrows on the highlighted row, and the selected row's
// help.
u32 graphics_page(SwapCtx* ctx, u32 cursor) {
  const u32 archive = static_cast<u32>(title_graphics_archive);
  const u32 frame = game_nid(ctx, kNidArchiveEntry, archive, swap_mod(ctx, Img::frame_kind0));
  const u32 panel = game_nid(ctx, kNidArchiveEntry, archive, swap_mod(ctx, Img::panel_kind0));
  const Layout l = read_layout(ctx);
  // The large title only appears from step 3 on.
  if (step() > 2) {
    text_style(ctx, 22, 0xFF00E8FF);
    cursor = draw_menu_text(ctx, cursor, 0, 6, 480, kGraphicsTitle, 1);
  }
  cursor = options_frame(ctx, cursor, {frame, panel, 8, 40, 36, 400, l.style[2], l.tab_row[2]});
  const bool shown = title_graphics_cursor != 0;
  const s32 selected = title_graphics_row;
  if (shown) cursor = options_cursor(ctx, cursor, frame, 40, 36, 400, selected + 1);
  game_nid(ctx, kNidTextSize, 12, 12);
  game_nid(ctx, kNidTextMode, 1);
  game_nid(ctx, kNidTextColour, kWhite);
  cursor = draw_menu_text(ctx, cursor, 48, 41, 384, kGraphicsTitle, 0);
  for (int i = 0; i < kOptionRows; ++i) {
    const u32 y = 58 + kLine * static_cast<u32>(i);
    const int index = option_index(i), count = option_count(i);
    const bool highlighted = shown && i == selected;
    text_style(ctx, 13, highlighted ? kBlack : kWhite);
    cursor = draw_menu_text(ctx, cursor, 50, y, 220, option_name(i), 0);
    cursor = draw_menu_text(ctx, cursor, 296, y, 104, option_text(i, index), 1);
    // Arrows at 284 and 412 hide at the first and last choice.
    if (highlighted)
      cursor = arrows(ctx, cursor, panel, static_cast<u32>(title_graphics_blink), 284, static_cast<s32>(y),
                      static_cast<u32>(index), static_cast<u32>(count - 1), 128);
  }
  cursor = help_box(ctx, cursor, frame, panel);
  text_style(ctx, 13, help_colour());
  return draw_menu_text(ctx, cursor, 29, 251, 436, option_help(selected), 0);
}

// Draws slots 6 and 5, then after step 1 slot 13 and, on the game page only, the menu arrow. It
// then draws the page and counts the frame in screen_time, which title_enter_options_screen
// zeroed.
void title_draw_options(SwapCtx* ctx) {
  u32 cursor = swap_arg(ctx, 0);
  cursor = game_rel(ctx, kSlotDraw, cursor, 6);
  cursor = game_rel(ctx, kSlotDraw, cursor, 5);
  if (step() > 1) {
    cursor = game_rel(ctx, kSlotDraw, cursor, 13);
    if (!title_graphics_page) cursor = game_rel(ctx, kDrawMenuArrow, cursor, 0);
  }
  cursor = title_graphics_page ? graphics_page(ctx, cursor) : options_page(ctx, cursor);
  const u32 time_at = TitleScreenState::addr + S::screen_time;
  guest_write32(time_at, guest_read32(time_at) + 1);
  swap_ret(ctx, cursor);
}

// --- the replacements of the single pieces ---

void title_setup_sprites(SwapCtx* ctx) { swap_ret(ctx, setup_sprites(ctx, swap_arg(ctx, 0), swap_arg(ctx, 1))); }

// Argument 5 chooses centring. title_option_text below never centres.
void title_option_text_centred(SwapCtx* ctx) {
  swap_ret(ctx, draw_option_text(ctx, swap_arg(ctx, 0), static_cast<s32>(swap_arg(ctx, 1)),
                            static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)), swap_arg(ctx, 4),
                            swap_arg(ctx, 5) != 0));
}
void title_option_text(SwapCtx* ctx) {
  swap_ret(ctx, draw_option_text(ctx, swap_arg(ctx, 0), static_cast<s32>(swap_arg(ctx, 1)),
                            static_cast<s32>(swap_arg(ctx, 2)), static_cast<s32>(swap_arg(ctx, 3)), swap_arg(ctx, 4),
                            false));
}

// Argument 1 is the record, which supplies the panel image that options_page stored for this
// frame.
void title_draw_volume_bar(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), r = swap_arg(ctx, 1), level = swap_arg(ctx, 2);
  const s32 x = static_cast<s32>(swap_arg(ctx, 3)), y = static_cast<s32>(swap_arg(ctx, 4));
  swap_ret(ctx, volume_bar(ctx, cursor, rec32(r, Rec::panel_image), level, x, y));
}

void title_draw_arrows(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), r = swap_arg(ctx, 1), index = swap_arg(ctx, 4), last = swap_arg(ctx, 5);
  const s32 x = static_cast<s32>(swap_arg(ctx, 2)), y = static_cast<s32>(swap_arg(ctx, 3));
  // The arrow spacing is fixed at the game page's 68.
  swap_ret(ctx, arrows(ctx, cursor, rec32(r, Rec::panel_image), rec32(r, Rec::blink), x, y, index, last, 68));
}

void title_draw_toggle(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), r = swap_arg(ctx, 1), kind = swap_arg(ctx, 2), value = swap_arg(ctx, 3);
  const s32 x = static_cast<s32>(swap_arg(ctx, 4)), y = static_cast<s32>(swap_arg(ctx, 5));
  swap_ret(ctx, toggle(ctx, cursor, rec32(r, Rec::panel_image), kind, value, x, y));
}

void title_draw_option_row(SwapCtx* ctx) {
  const u32 cursor = swap_arg(ctx, 0), r = swap_arg(ctx, 1), group = swap_arg(ctx, 2), line = swap_arg(ctx, 3);
  const bool selected = swap_arg(ctx, 4) != 0;
  const s32 x = static_cast<s32>(swap_arg(ctx, 5)), y = static_cast<s32>(swap_arg(ctx, 6));
  swap_ret(ctx, option_row(ctx, cursor, r, group, line, selected, x, y));
}

void title_draw_options_rows(SwapCtx* ctx) { swap_ret(ctx, options_page(ctx, swap_arg(ctx, 0))); }

// Each replacement is registered at its module offset. Those named by k constants are also called
// through game_rel in this file, and those calls reach the functions above.
void swaps_init_title_l() {
  title_register("libtitle.SetupSprites", 0xAAA0, title_setup_sprites);
  title_register("libtitle.OptionTextCentred", 0xAB54, title_option_text_centred);
  title_register("libtitle.OptionText", 0xAC84, title_option_text);
  title_register("libtitle.DrawOptionRow", 0xA220, title_draw_option_row);
  title_register("libtitle.DrawVolumeBar", 0xA674, title_draw_volume_bar);
  title_register("libtitle.DrawArrows", 0xA7C4, title_draw_arrows);
  title_register("libtitle.DrawToggle", 0xA994, title_draw_toggle);
  title_register("libtitle.ReadSettings", 0x8DEC, title_read_settings_swap);
  title_register("libtitle.WriteSettings", 0x8EF8, title_write_settings_swap);
  title_register("libtitle.InitOptionsScreen", kInitOptionsScreen, title_init_options_screen);
  title_register("libtitle.FreeOptionsScreen", kFreeOptionsScreen, title_free_options_screen);
  title_register("libtitle.EnterOptionsScreen", 0x8B04, title_enter_options_screen);
  title_register("libtitle.OptionsInput", kOptionsInput, title_options_input);
  title_register("libtitle.OptionsStep", 0x8BC8, title_options_step);
  title_register("libtitle.DrawOptionsRows", 0x95C0, title_draw_options_rows);
  title_register("libtitle.DrawOptions", 0x8CC4, title_draw_options);
}
// Runs swaps_init_title_l through HM_STARTUP so the registrations exist before any of these calls.
HM_STARTUP(swaps_init_title_l);

}  // namespace
