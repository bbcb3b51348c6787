// The boot executable's window system ("BOOT"): windows of up to 16 framed
// items with an opening and closing animation, cell lists and button rows
// moved through with the pad; the records it keeps in guest memory, the fixed
// data of the executable, the game functions it calls, and what its logic and
// its drawing share.
//
// Things to keep in mind:
// - Windows (W), items (I) and style blocks (S) are read and written in place;
//   the executable's data lies at fixed addresses (the sibling disc loads BOOT
//   at one address).
// - Drawing threads the game's display-list pointer. Where a list word is
//   given, every value a drawing call returns is stored into it at once, so a
//   drawing that stops half-way leaves a consistent list.
#pragma once

#include "swaps/game_calls.h"

inline constexpr const char* kBootModule = "BOOT";

// Window record.
struct Win {
  static constexpr u32 slots = 0x00, texture = 0x44, style = 0x4C, wait_close = 0xB0, behaviour = 0xC8,
                       list = 0xC9, layout = 0xCA, cells = 0xCC, rows = 0xCE, scroll = 0xD0, cursor = 0xD2,
                       button = 0xD3, default_entry = 0xD4, boxed = 0xD8, disabled = 0xDC, arrow_gap = 0xE0,
                       arrow_texture = 0xE4, outcome = 0xE8, phase = 0xE9, ack_frames = 0xEC, pitch_w = 0xF0,
                       pitch_h = 0xF2, box_x = 0xF4, box_y = 0xF6, box_w = 0xF8, box_h = 0xFA, cell_fn = 0xFC,
                       content_fn = 0x100, background_fn = 0x104, foreground_fn = 0x108, highlight_fn = 0x10C,
                       selected_overlay_fn = 0x110, box_fn = 0x114, boxed_overlay_fn = 0x118, pad = 0x11C;
  static constexpr u32 slot_count = 16;
};
// Behaviour bits (W+0xC8).
inline constexpr u32 kIgnoreInput = 0x01, kPulseHighlight = 0x02, kRefuseCancel = 0x04, kStayOpen = 0x08,
                     kCancelToDefault = 0x20, kIgnoreConfirm = 0x40, kNoWrap = 0x80;
// List bits (W+0xC9).
inline constexpr u32 kSkipDisabled = 0x01, kCentreCells = 0x02, kDropItems = 0x04, kHorizontal = 0x08,
                     kHasList = 0x78;
inline constexpr u32 kCancelled = 0x01, kConfirmed = 0x02;  // outcome bits
enum WindowPhase : u32 { kOpening = 2, kTakingInput = 3, kAcknowledging = 4, kClosing = 5, kClosed = 6 };

// Item record.
struct Item {
  static constexpr u32 mesh = 0x00, mesh_count = 0x04, style = 0x08, copy = 0x0C, state = 0x84, saved_y = 0x88,
                       saved_title_bar = 0x8C, saved_body = 0x90, saved_title = 0x94, saved_body_colour = 0x98,
                       saved_title_colour = 0x9C, step = 0xA0, second = 0xA4, second_mesh = 0xA8,
                       second_count = 0xAC, second_x = 0xB0, second_y = 0xB2, second_scale_x = 0xB4,
                       second_scale_y = 0xB8, second_colour = 0xBC;
};
enum ItemState : u32 { kItemNew = 0, kItemOpening = 1, kItemOpen = 2, kItemClosing = 3, kItemClosed = 4 };

// Style block; an item keeps a copy of its first 120 bytes.
struct Style {
  static constexpr u32 visible = 0x00, texture = 0x04, skin = 0x08, piece_scale = 0x09, tab = 0x0A, x = 0x0C,
                       y = 0x0E, priority = 0x10, fit_text = 0x14, max_w = 0x18, max_h = 0x1A, min_w = 0x1C,
                       min_h = 0x1E, w = 0x20, h = 0x22, colour = 0x24, tab_x = 0x28, title_bar = 0x2C,
                       fit_title = 0x30, title_w = 0x34, title_h = 0x36, body = 0x38, text_flag = 0x3C,
                       text_value = 0x40, pad_left = 0x44, pad_right = 0x46, pad_top = 0x48, pad_bottom = 0x4A,
                       body_font = 0x4C, body_colour = 0x50, title = 0x54, title_font = 0x58, title_colour = 0x5C,
                       opening = 0x60, closing = 0x64, scale_x = 0x68, scale_y = 0x6C, anchor = 0x70;
  static constexpr u32 copied = 120;
};

// Pad record and direction bits.
inline constexpr u32 kPadPressed = 0x04, kPadRepeat = 0x0C;
inline constexpr u32 kPadUp = 0x10, kPadRight = 0x20, kPadDown = 0x40, kPadLeft = 0x80;

// Fixed data of the executable.
inline constexpr u32 kMaskWord = 0x088ECBE4;       // confirm mask low half, cancel mask high half
inline constexpr u32 kAllowedButtons = 0x088ED414;  // + layout: bit n = button n selectable
inline constexpr u32 kPiecesA = 0x08873250, kPiecesB = 0x088732C8;   // skin kinds 0-3, 4 and up
inline constexpr u32 kShiftA = 0x088732C0, kShiftB = 0x08873310;     // u32 pair per skin
inline constexpr u32 kBandTextureWidth = 0x088ED150;
inline constexpr u32 kTitleMiddle = 0x088732A0, kTitleLeft = 0x088732A8, kTitleRight = 0x088732B0,
                     kTitleLower = 0x088732B8;
inline constexpr u32 kMarginLeft = 0x0887327C, kMarginTop = 0x08873276, kMarginRight = 0x08873284,
                     kMarginBottom = 0x0887328E;
inline constexpr u32 kButtonLabels = 0x088ED39C;  // + language x 20 + slot x 4

// Module offsets.
inline constexpr u32 kMasksTraded = 0x3C384;

// Sounds.
enum BootSound : u32 { kSoundMoved = 25106, kSoundConfirmed = 25107, kSoundCancelled = 25108, kSoundRefused = 25109 };

// Game functions by NID.
inline constexpr u32 kNidSound = 0x2AE3C0AD, kNidPad = 0xF5E3080C, kNidFrameCounter = 0xB2B9FEFA,
                     kNidLanguage = 0x31454993;
inline constexpr u32 kNidTexture = 0x9EA6989A, kNidColour = 0xCABEA834, kNidSpriteMode = 0xE6E4401F,
                     kNidSpriteSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA, kNidMesh = 0x97DD82F2,
                     kNidBoxMode = 0x4175E3DB, kNidBoxColour = 0x23E69878, kNidBlend = 0x5CBB9E43,
                     kNidReserve = 0xDCFC7586, kNidDepth = 0xF462EE6E;
inline constexpr u32 kNidFont = 0x942B03D0, kNidTextFlagGet = 0x2F510B80, kNidTextValueGet = 0x5B08FB0D,
                     kNidTextFlagSet = 0xC9D9E989, kNidTextValueSet = 0xC792FA38, kNidTextColour = 0x60B55A50,
                     kNidTextExtent = 0x87A64CC6, kNidTextWidth = 0x66F8E113, kNidLineHeight = 0x2FD4863E,
                     kNidFitFont = 0x5F00A362, kNidTextLine = 0xB89D38DC, kNidTextBox = 0x3BB2BAC6,
                     kNidTextBegin = 0xB8AD96EA, kNidTextEnd = 0xA4AFF8E6;

// Registered functions the others call. Those calls go through the module
// offset, so that the chosen replacement subset, verify mode and plug-in hooks
// on the inner function all see them.
inline constexpr u32 kDrawWindows = 0x3D8B8, kLayoutWindowItem = 0x3DE9C, kDrawWindowItem = 0x3E808,
                     kBuildFrameMesh = 0x3EC68;
inline constexpr u32 kConfirmCancelMask = 0x3C38C, kItemSettled = 0x3DB20,
                     kWindowTextBottom = 0x3DB8C, kBeginClose = 0x45A94, kMoveSelectionBack = 0x4623C,
                     kSelectPreviousCell = 0x462C8, kMoveSelectionOn = 0x46344, kSelectNextCell = 0x463D0;
inline constexpr u32 kDrawWindowButton = 0x45B0C, kDrawSelectedCell = 0x45E40, kDrawCellBackground = 0x45F44,
                     kDrawBoxSprites = 0x45FB8, kDrawScrollArrow = 0x464A0;

// --- shared operations ---

inline u32 style_of(u32 item) { return guest_read32(item + Item::style); }
inline s32 s16_at(u32 addr) { return guest_read_s16(addr); }

// The first slot (0-15) holding an item with that style address, or -1.
s32 find_window_item(u32 window, u32 style);
// The window's own item (style W+0x4C), or 0.
u32 own_item(u32 window);
// The item of that style has finished its animation (state 2 or 4).
bool item_settled(u32 window, u32 style);
// Starts the closing animation of the item of that style; false when there is none.
bool start_item_closing(u32 window, u32 style);
u32 fade_colour(u32 a, u32 b, float t);

// A rectangle placed by its anchor: top-left and bottom-right corners.
struct Rect {
  float left, top, right, bottom;
};
// Anchors other than 0-6 keep the top-left corner given in `keep`.
Rect place_rect(s32 x, s32 y, s32 w, s32 h, s32 anchor, float keep_left = 0, float keep_top = 0);

// The piece table and texture shift of a skin kind.
u32 piece_table(u32 skin);
// Piece entry {u, v, w, h} fields.
inline s32 piece_u(u32 p) { return s16_at(p); }
inline s32 piece_v(u32 p) { return s16_at(p + 2); }
inline s32 piece_w(u32 p) { return s16_at(p + 4); }
inline s32 piece_h(u32 p) { return s16_at(p + 6); }
u32 frame_vertex_count(u32 style, float scale, u32 which);

// The item life cycle and the frame meshes (list word address L).
void layout_window_item(SwapCtx* ctx, u32 list_word, u32 item);
void build_frame_mesh(SwapCtx* ctx, u32 list_word, u32 item, u32 which);

// The two text-state values, saved around text measured or drawn.
struct TextState {
  u32 flag, value;
};
TextState save_text_state(SwapCtx* ctx);
void restore_text_state(SwapCtx* ctx, TextState s);
// The body font and the style's text state.
void set_body_text_state(SwapCtx* ctx, u32 style);

// Drawing.
void draw_windows(SwapCtx* ctx, u32 list_word, u32 window);
s32 window_text_bottom(SwapCtx* ctx, u32 window);

// The natives of the life cycle and drawing swaps, for the module's registration.
void native_draw_windows(SwapCtx* ctx);
void native_window_text_bottom(SwapCtx* ctx);
void native_draw_window_item(SwapCtx* ctx);
void native_build_frame_mesh(SwapCtx* ctx);
void native_frame_vertex_count(SwapCtx* ctx);
void native_draw_window_content(SwapCtx* ctx);
void native_draw_window_button(SwapCtx* ctx);
void native_draw_selected_cell(SwapCtx* ctx);
void native_draw_cell_background(SwapCtx* ctx);
void native_draw_box_sprites(SwapCtx* ctx);
void native_draw_scroll_arrow(SwapCtx* ctx);
void native_layout_window_item(SwapCtx* ctx);
