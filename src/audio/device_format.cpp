/*
 * Decides which shared-mode mix formats the device writer accepts, and turns the mixer's
 * interleaved stereo floats into device frames, written either as 32-bit floats or as 16-bit
 * integers.
 */
#include "audio/device_format.h"

#include <cmath>
#include <cstring>

bool mix_format_usable(uint16_t tag, uint16_t bits, uint16_t sub_tag, bool* is_float) {
  // The extensible tag is judged by its sub-format; any other tag is judged by itself.
  const uint16_t form = tag == kTagExtensible ? sub_tag : tag;
  *is_float = form == kTagFloat;
  if (form == kTagFloat) return bits == 32;
  if (form == kTagPcm) return bits == 16;
  return false;
}

void write_device_frames(uint8_t* dst, const float* src, uint32_t frames, uint32_t channels, bool is_float) {
  for (uint32_t i = 0; i < frames; i++) {
    const float l = src[2 * i], r = src[2 * i + 1];
    for (uint32_t c = 0; c < channels; c++) {
      const size_t at = static_cast<size_t>(i) * channels + c;
      float v = c == 0 ? l : c == 1 ? r : 0.0f;
      if (channels == 1) v = (l + r) * 0.5f;
      if (is_float) {
        memcpy(dst + at * 4, &v, 4);
      } else {
        // For mono, 16383*(l+r) keeps the sum in range: l = r = 1 gives 32766.
        const int16_t s = static_cast<int16_t>(channels == 1 ? lrintf(16383 * (l + r)) : lrintf(32767 * v));
        memcpy(dst + at * 2, &s, 2);
      }
    }
  }
}
