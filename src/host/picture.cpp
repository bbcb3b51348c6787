/*
 * Converts guest frame buffers, scaled software frames, GPU read-backs and movie rows into
 * 0x00RRGGBB pictures, spots loading screens by sampling lit pixels, builds and blends the FPS
 * overlay, and parses the poke and VRAM-dump switches. convert_frame first checks the frame's
 * extent (frame_extent_bytes) against committed guest memory, then runs one loop per format that
 * feeds each raw pixel through pixel_rgb, the same conversion guest_pixel_rgb exposes.
 * overlay_from_layer builds the 1920 x 1088 canvas that overlay_blend_over later samples onto a
 * picture of any size. The overlay key helpers mark each kind of key with its own high bit.
 */
#include "host/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raster/exact_div.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"

namespace {

// A channel of 25 counts as lit and one of 24 does not.
constexpr int kLitAbove = 24;
// Samples at or right of this column and at or below this row count as inside the corner.
constexpr int kCornerCol = 360, kCornerRow = 150;
constexpr int kMaxInsideLit = 1499;
constexpr u64 kBit63 = 1ull << 63, kBit62 = 1ull << 62, kBit61 = 1ull << 61;
// Black with alpha 0xC0 (192 of 255): the veil behind the FPS text.
constexpr u32 kVeil = 0xC0000000;
// Inclusive bounds of the FPS box on the 480 x 272 layer; black inside it becomes the veil instead
// of transparent.
constexpr int kBoxTop = 234, kBoxBottom = 269, kBoxLeft = 2, kBoxRight = 103;

// Only format 3 takes 4 bytes; convert_frame rejects formats above 3 before this is used, so the
// 2-byte answer serves formats 0 to 2.
u32 bytes_per_pixel(u32 format) { return format == 3 ? 4 : 2; }

u32 rgb(u32 r, u32 g, u32 b) { return (r << 16) | (g << 8) | b; }

// Looks only at the low three bytes, so the top byte (alpha, or unused) never makes a pixel lit;
// 0x00001A00 is lit because 0x1A = 26.
bool lit(u32 p) {
  return (p & 0xFF) > kLitAbove || ((p >> 8) & 0xFF) > kLitAbove || ((p >> 16) & 0xFF) > kLitAbove;
}

// Keeps bytes 1 and 3 and exchanges bytes 0 and 2: 0x00112233 becomes 0x00332211.
u32 swap_red_blue(u32 p) { return (p & 0xFF00FF00) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16); }

// The guest 8888 word holds red in byte 0, so that byte moves to bits 16-23 of the result.
u32 rgb_of_8888(u32 raw) { return rgb(raw & 0xFF, (raw >> 8) & 0xFF, (raw >> 16) & 0xFF); }

// Read-only parameters shared by every band: row is the source's stride in words, while out is
// packed at w words per row.
struct ScaledConversion {
  const u32* src;
  int w, row;
  u32* out;
};

// Band callback for raster_parallel_rows: converts rows y0 up to y1, and each band writes only its
// own rows of out.
void convert_scaled_rows(void* user, int y0, int y1) {
  const ScaledConversion& c = *static_cast<const ScaledConversion*>(user);
  for (int y = y0; y < y1; y++) {
    const u32* src = c.src + (size_t)y * c.row;
    u32* dst = c.out + (size_t)y * c.w;
    for (int x = 0; x < c.w; x++) dst[x] = rgb_of_8888(src[x]);
  }
}

// Expands each field to 0-255 with red in the low bits. A 5-bit field is scaled by 255/31 and
// truncated (16 gives 131), a 6-bit field by 255/63, and a 4-bit field times 17 (15 gives 255).
// Bit 15 of format 1 and the top nibble of format 2 are ignored.
template <u32 Format>
u32 pixel_rgb(u32 raw) {
  if constexpr (Format == 0)
    return rgb((raw & 31) * 255 / 31, ((raw >> 5) & 63) * 255 / 63, ((raw >> 11) & 31) * 255 / 31);
  else if constexpr (Format == 1)
    return rgb((raw & 31) * 255 / 31, ((raw >> 5) & 31) * 255 / 31, ((raw >> 10) & 31) * 255 / 31);
  else if constexpr (Format == 2)
    return rgb((raw & 15) * 17, ((raw >> 4) & 15) * 17, ((raw >> 8) & 15) * 17);
  else
    return rgb_of_8888(raw);
}

// One loop per format, so the frame's 130,560 pixels go without a format
// test or a variable-size read each.
template <u32 Format>
void convert_frame_as(const u8* base, u32 stride, u32* out) {
  constexpr size_t bpp = Format == 3 ? 4 : 2;
  for (int y = 0; y < kPicH; y++) {
    // stride counts pixels, so the row's byte offset multiplies it by bpp.
    const u8* row = base + (size_t)y * stride * bpp;
    u32* dst = out + (size_t)y * kPicW;
    for (int x = 0; x < kPicW; x++) {
      // Zeroed first so a 2-byte copy leaves the other two bytes zero; memcpy also makes the read
      // independent of alignment.
      u32 raw = 0;
      memcpy(&raw, row + (size_t)x * bpp, bpp);
      dst[x] = pixel_rgb<Format>(raw);
    }
  }
}

}  // namespace

// Treated as guest format 3, since the read-back's R, G, B bytes sit in the same order as a guest
// 8888 word.
void picture_from_rgba(const std::vector<u32>& rgba, std::vector<u32>* out) {
  out->resize(rgba.size());
  for (size_t i = 0; i < rgba.size(); i++) (*out)[i] = guest_pixel_rgb(3, rgba[i]);
}

// Copies each row unchanged (4 bytes a pixel) and packs out at width pixels per row, dropping the
// gap up to stride.
void picture_from_rows(const u32* pixels, int width, int height, int stride, std::vector<u32>* out) {
  out->resize((size_t)width * height);
  for (int y = 0; y < height; y++)
    memcpy(out->data() + (size_t)y * width, pixels + (size_t)y * stride, (size_t)width * 4);
}

// Unlike convert_frame, any format above 2 is read as 8888 here instead of being refused.
u32 guest_pixel_rgb(u32 format, u32 raw) {
  switch (format) {
    case 0:
      return pixel_rgb<0>(raw);
    case 1:
      return pixel_rgb<1>(raw);
    case 2:
      return pixel_rgb<2>(raw);
    default:
      return pixel_rgb<3>(raw);
  }
}

// Example: stride 512, format 3 gives 271 x 512 x 4 + 480 x 4 = 555,008 + 1,920 = 556,928 bytes.
u64 frame_extent_bytes(u32 stride, u32 format) {
  const u64 bpp = bytes_per_pixel(format);
  return (u64)(kPicH - 1) * stride * bpp + (u64)kPicW * bpp;
}

// An empty range is always accepted; otherwise guest_room(addr) has to cover all len bytes.
bool guest_range_committed(u32 addr, u64 len) { return len == 0 || guest_room(addr) >= len; }

bool convert_frame(u32 addr, u32 stride, u32 format, u32* out) {
  // Checked before guest_ptr, so a rejected frame reads no guest memory and leaves out untouched.
  if (format > 3 || !guest_range_committed(addr, frame_extent_bytes(stride, format))) return false;
  const u8* base = guest_ptr(addr);
  switch (format) {
    case 0:
      convert_frame_as<0>(base, stride, out);
      break;
    case 1:
      convert_frame_as<1>(base, stride, out);
      break;
    case 2:
      convert_frame_as<2>(base, stride, out);
      break;
    default:
      convert_frame_as<3>(base, stride, out);
  }
  return true;
}

// Splits rows 0 to h into bands with raster_parallel_rows, all reading the one ScaledConversion on
// this stack frame.
void convert_scaled_frame(const u32* src, int w, int h, int row, u32* out) {
  ScaledConversion c{src, w, row, out};
  raster_parallel_rows(0, h, convert_scaled_rows, &c);
}

// Samples every second row and column: 240 x 136 = 32,640 samples, of which 60 x 61 = 3,660 fall
// in the corner.
LoadingSamples loading_samples(const u32* pixels) {
  LoadingSamples s;
  for (int y = 0; y < kPicH; y += 2)
    for (int x = 0; x < kPicW; x += 2) {
      if (!lit(pixels[(size_t)y * kPicW + x])) continue;
      if (x >= kCornerCol && y >= kCornerRow)
        s.inside++;
      else
        s.outside++;
    }
  return s;
}

// A frame with no lit sample anywhere (0 and 0) counts as loading.
bool is_loading_frame(const LoadingSamples& s) { return s.outside == 0 && s.inside <= kMaxInsideLit; }

// Truncates both to tenths: fps 59.94 and ms 16.68 give 599 << 24 | 166 | bit 63.
u64 fps_overlay_key(double fps, double ms) {
  const u64 f = (u32)(fps * 10), m = (u32)(ms * 10);
  return (f << 24) | m | kBit63;
}

u64 scene_overlay_key(u64 scene_serial) { return scene_serial | kBit62; }

// Moves the serial to bit 32 and above before mixing it into the FPS key.
u64 combined_overlay_key(u64 fps_key, u64 scene_serial) { return fps_key ^ (scene_serial << 32) ^ kBit61; }

void overlay_from_layer(const u32* layer, std::vector<u32>* out) {
  // Starts with every pixel 0, which is transparent.
  out->assign((size_t)kOverlayW * kOverlayH, 0);
  for (int y = 0; y < kPicH; y++)
    for (int x = 0; x < kPicW; x++) {
      // The top byte is masked off, so only the colour decides between opaque, veil and
      // transparent.
      u32 p = layer[(size_t)y * kPicW + x] & 0xFFFFFF;
      bool in_box = y >= kBoxTop && y <= kBoxBottom && x >= kBoxLeft && x <= kBoxRight;
      u32 argb = p != 0 ? 0xFF000000 | swap_red_blue(p) : in_box ? kVeil : 0;
      // Each layer pixel fills a 4 x 4 block: 480 x 4 = 1920 columns and 272 x 4 = 1088 rows, so
      // the canvas is covered exactly.
      for (int dy = 0; dy < 4; dy++) {
        u32* row = out->data() + (size_t)(y * 4 + dy) * kOverlayW + x * 4;
        row[0] = row[1] = row[2] = row[3] = argb;
      }
    }
}

// Example: picture 200 under black overlay at alpha 192 gives 200 x 63 / 255 = 49.
u32 overlay_mix(u32 picture, u32 overlay, u32 alpha) { return div255(picture * (255 - alpha) + overlay * alpha); }

void overlay_blend_over(u32* picture, int width, int height, const u32* overlay) {
  if (width <= 0 || height <= 0) return;
  // The canvas column x * kOverlayW / width, stepped by its quotient and remainder.
  const u32 step = (u32)kOverlayW / (u32)width, step_rest = (u32)kOverlayW % (u32)width;
  for (int y = 0; y < height; y++) {
    // Nearest canvas row y x 1088 / height, multiplied in 64 bits.
    const u32* src = overlay + (size_t)((u64)y * kOverlayH / (u64)height) * kOverlayW;
    u32* row = picture + (size_t)y * width;
    u32 col = 0, rest = 0;
    for (int x = 0; x < width; x++) {
      // Reads the sample before the column advances, so pixel x uses column x x 1920 / width.
      const u32 o = src[col], a = o >> 24;
      col += step;
      rest += step_rest;
      if (rest >= (u32)width) {
        rest -= (u32)width;
        col++;
      }
      // Alpha 0 leaves the picture pixel as it was; the veil's alpha 192 darkens it.
      if (a == 0) continue;
      const u32 p = row[x];
      // The canvas holds red in bits 0-7, so its byte 0 is mixed into the picture's bits 16-23 and
      // its byte 2 into bits 0-7.
      row[x] = overlay_mix((p >> 16) & 255, o & 255, a) << 16 | overlay_mix((p >> 8) & 255, (o >> 8) & 255, a) << 8 |
               overlay_mix(p & 255, (o >> 16) & 255, a);
    }
  }
}

// Example: "120:8a0400:7,300:8a0404:0" gives two entries. Parsing stops at the first missing
// number or at text that ends right after a frame or address. Entries already parsed are kept, and
// any character other than a comma after a value ends the list.
std::vector<PokeEntry> parse_poke_list(const char* text) {
  std::vector<PokeEntry> list;
  const char* p = text;
  while (p && *p) {
    char* end = nullptr;
    PokeEntry e{};
    e.frame = strtoull(p, &end, 10);
    if (end == p || !*end) break;
    p = end + 1;
    e.addr = (u32)strtoul(p, &end, 16);
    if (end == p || !*end) break;
    p = end + 1;
    e.value = (u32)strtoul(p, &end, 10);
    if (end == p) break;
    list.push_back(e);
    if (*end != ',') break;
    p = end + 1;
  }
  return list;
}

bool parse_vram_rect(const char* text, VramRect* out) {
  if (!text) return false;
  unsigned long addr = 0, stride = 0, w = 0, h = 0;
  if (sscanf(text, "%lx,%lu,%lu,%lu", &addr, &stride, &w, &h) != 4) return false;
  // Width and height are limited to 1..1024; stride is not checked.
  if (w < 1 || w > 1024 || h < 1 || h > 1024) return false;
  out->addr = (u32)addr;
  out->stride = (u32)stride;
  out->width = (u32)w;
  out->height = (u32)h;
  return true;
}

// Spans (height - 1) full strides plus one row of width words, 4 bytes each: 256 x 256 at stride
// 512 gives (255 x 512 + 256) x 4 = 523,264. parse_vram_rect keeps height at 1 or more.
u64 vram_rect_bytes(const VramRect& r) { return ((u64)(r.height - 1) * r.stride + r.width) * 4; }
