// The sample forms the device output writes, kept apart from the Windows calls
// so they are checked natively: which shared mix formats are usable, and how
// the mixer's stereo floats become a device's frames.
#pragma once

#include <cstdint>

inline constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 0xFFFE;

// Whether a mix format (tag, bits, and for the extensible tag its sub-format's
// tag) is one we write: 16-bit PCM or 32-bit float. A float of another width
// would be misread by the device, so it is refused.
bool mix_format_usable(uint16_t tag, uint16_t bits, uint16_t sub_tag, bool* is_float);

// Interleaved stereo floats into frames of channels samples: left and right
// first, silence beyond; a mono device gets their average.
void write_device_frames(uint8_t* dst, const float* src, uint32_t frames, uint32_t channels, bool is_float);
