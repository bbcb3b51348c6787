// The title module's frame drawing that other files call directly: the
// two-layer PC-style frame over the title's frame sprite, and the same frame
// offered to the boot module's windows.
#pragma once

#include "swaps/title/title_data.h"

// The two tinted layers of a PC-style frame: RGB multipliers (0 to 255) of
// the first and second layer, and whether the layers are the modern bar
// instead of the nine-piece frame.
struct TitleFrameTint {
  bool bar;
  u8 first[3], second[3];
};
inline constexpr TitleFrameTint kTitleItemTint = {false, {244, 249, 255}, {96, 160, 235}};
inline constexpr TitleFrameTint kTitleTextWindowTint = {false, {22, 38, 92}, {112, 172, 245}};
inline constexpr TitleFrameTint kTitleTextPanelTint = {false, {255, 236, 178}, {235, 165, 40}};
inline constexpr TitleFrameTint kTitleBarTint = {true, {34, 54, 104}, {130, 190, 255}};

// The two layers over the rectangle with the frame sprite already bound:
// each layer in colour scaled per channel by its multipliers / 255, then the
// colour itself again. Returns the next draw cursor.
u32 title_draw_frame_layers(SwapCtx* ctx, u32 cursor, u32 colour, s32 x, s32 y, s32 width, s32 height,
                            const TitleFrameTint& tint);

// Binds the title frame sprite, then draws the two layers over the rectangle
// in colour (0xAABBGGRR). Returns the next draw cursor.
u32 title_draw_window_frame(SwapCtx* ctx, u32 cursor, u32 colour, s32 x, s32 y, s32 width, s32 height,
                            const TitleFrameTint& tint);

// For the boot module's window drawing: with PC-style menus on, a loaded
// title module and its screen 9 or 12, draws the frame over the rectangle
// (rounded half away from zero) with colour (alpha << 24) + 0xFFFFFF and the
// text-window colours when style is nonzero, stores the new cursor in the
// word at list_word and answers true; otherwise false with nothing written.
bool title_draw_modern_window_frame(SwapCtx* ctx, u32 list_word, float left, float top, float right, float bottom,
                                    int alpha, int style);

// Nearest integer, halves away from zero; NaN gives 0 and values out of range
// the nearest end.
s32 title_round_saturated(float v);
