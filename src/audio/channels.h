// The eight audio output channels the game plays through. Plain records, so a
// save state copies them as they are.
#pragma once

#include <cstdint>

struct AudioChannel {
  int32_t sample_count = 1024;  // frames per block
  int32_t format = 0;           // 0x10 mono, anything else interleaved stereo
  int32_t volume_left = 32768, volume_right = 32768;  // kept for save states; outputs use their own
  uint64_t cursor = 0;  // write position in the mixer ring; 0 = not aligned yet
  double due_us = 0;    // virtual time at which the last block has played
};

inline constexpr int kAudioChannels = 8;
inline constexpr int32_t kFormatMono = 0x10;

extern AudioChannel g_audio_channels[kAudioChannels];
extern uint32_t g_audio_round_robin;

// The common body of the four output functions: submits the block at the
// guest buffer (none for address 0) and, when blocking, waits in virtual time
// for the end of the block submitted before it.
void audio_output(uint32_t channel, int32_t left_vol, int32_t right_vol, uint32_t buffer, bool blocking);
// Microseconds the calling thread waits after submitting a block at now_us
// (0 when the previous block has already played); advances the due time.
uint64_t audio_channel_pace(AudioChannel& ch, double now_us);
