// The frame step's picture work that needs no window: converting the displayed
// frame buffer out of guest memory, recognising loading screens, the FPS
// overlay image and its key, and the test-switch parsers (HM_POKE, VRAM_DUMP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest.h"

inline constexpr int kPicW = 480, kPicH = 272;
inline constexpr int kOverlayW = 1920, kOverlayH = 1088;

// One guest pixel of format 0 (565), 1 (5551), 2 (4444) or 3 (8888) as 0x00RRGGBB.
u32 guest_pixel_rgb(u32 format, u32 raw);
// Bytes a 480 x 272 frame of that stride and format spans: 271 rows of stride
// plus one row of 480 pixels.
u64 frame_extent_bytes(u32 stride, u32 format);
// True when the whole range lies inside one committed guest memory window.
bool guest_range_committed(u32 addr, u64 len);
// Converts the frame at addr into 480 x 272 pixels of out; false (out
// untouched) when its extent leaves the committed memory.
bool convert_frame(u32 addr, u32 stride, u32 format, u32* out);
// A scaled software frame (8888 words, rows `row` words apart) as w x h pixels
// of 0x00RRGGBB in out, converted in bands on the raster threads: at 4x the
// frame has two million pixels.
void convert_scaled_frame(const u32* src, int w, int h, int row, u32* out);

// A GPU read-back (bytes R, G, B, A) as 0x00RRGGBB pixels.
void picture_from_rgba(const std::vector<u32>& rgba, std::vector<u32>* out);
// Rows of 0x00RRGGBB pixels `stride` apart (a movie frame), packed.
void picture_from_rows(const u32* pixels, int width, int height, int stride, std::vector<u32>* out);

// Lit samples of a frame whose channels sit in the low three bytes of each
// pixel (0x00RRGGBB, or RGBA bytes): every second row and column, lit when a
// channel is above 24; inside = column >= 360 and row >= 150.
struct LoadingSamples {
  int outside = 0, inside = 0;
};
LoadingSamples loading_samples(const u32* pixels);
// No lit sample outside the corner and at most 1499 inside (a black frame counts).
bool is_loading_frame(const LoadingSamples& s);

// The overlay image's key with the FPS box on: FPS x 10 and ms x 10, bit 63 set.
u64 fps_overlay_key(double fps, double ms);
// Scene image only: its serial with bit 62 set.
u64 scene_overlay_key(u64 scene_serial);
// FPS box over a scene: the FPS key mixed with the scene serial, bit 61 flipped.
u64 combined_overlay_key(u64 fps_key, u64 scene_serial);
// The 480 x 272 FPS layer (0x00RRGGBB) as a 1920 x 1088 ARGB image: black in the
// box is a dark veil, black elsewhere transparent, anything else opaque with
// red and blue exchanged, each pixel enlarged 4 x 4.
void overlay_from_layer(const u32* layer, std::vector<u32>* out);

// One channel of the overlay over the picture: (picture x (255 - alpha) +
// overlay x alpha) / 255, truncated, without a divide instruction.
u32 overlay_mix(u32 picture, u32 overlay, u32 alpha);
// Lays the overlay canvas (1920 x 1088, red in bits 0-7, straight alpha) over a
// picture of 0x00RRGGBB pixels of any size, sampling the canvas at
// x * 1920 / width, y * 1088 / height: channel = overlay_mix(picture, overlay, a).
void overlay_blend_over(u32* picture, int width, int height, const u32* overlay);

// HM_POKE: "frame:addr:value" entries (any one character between fields,
// frame and value decimal, address hexadecimal) joined by commas.
struct PokeEntry {
  u64 frame;
  u32 addr;
  u32 value;
};
std::vector<PokeEntry> parse_poke_list(const char* text);
// VRAM_DUMP: "addr,stride,width,height" (address hexadecimal); false unless all
// four are there and width and height lie in 1..1024.
struct VramRect {
  u32 addr = 0;
  u32 stride = 0, width = 0, height = 0;
};
bool parse_vram_rect(const char* text, VramRect* out);
// Guest bytes a VRAM_DUMP rectangle spans.
u64 vram_rect_bytes(const VramRect& r);
