// The sound synthesiser: 32 voices playing VAG (ADPCM) or 16-bit PCM samples
// from guest memory at a pitch and volume, mixed one grain at a time into a
// guest buffer. Envelopes, noise and reverb are accepted and ignored; key-off
// is a linear release over 1024 output samples. Plain records, so a save state
// copies them as they are.
#pragma once

#include <cstdint>

inline constexpr int kSasVoices = 32;
inline constexpr uint32_t kSasGrainDefault = 256, kSasGrainMax = 4096;
inline constexpr uint32_t kSasPitchUnity = 4096, kSasPitchMax = 0x4000;
inline constexpr int kVagBlockSamples = 28;

struct SasVoice {
  uint32_t source = 0;       // guest address of the VAG data or PCM samples
  uint32_t source_size = 0;  // VAG: bytes; PCM: samples
  uint8_t pcm = 0, loop = 0, on = 0, paused = 0;
  uint32_t pitch = kSasPitchUnity;
  int32_t volume_left = 4096, volume_right = 4096;
  int32_t block = 0, loop_block = 0;
  uint8_t loop_seen = 0;
  int32_t hist1 = 0, hist2 = 0;
  int16_t decoded[kVagBlockSamples] = {};
  int32_t decoded_index = kVagBlockSamples;
  uint8_t data_ended = 0;
  int32_t pcm_loop = -1;
  uint32_t pcm_pos = 0;
  int32_t current = 0, next = 0;
  uint32_t phase = 0;
  float envelope = 0;
  uint8_t releasing = 0;
};

extern SasVoice g_sas_voices[kSasVoices];
extern uint32_t g_sas_grain;

// Decodes the voice's next VAG block; false at the end of the data.
bool sas_vag_decode_block(SasVoice& v);
void sas_key_on(SasVoice& v);
// Mixes one grain of every playing voice into n stereo frames (zeroed first).
void sas_mix_voices(int32_t* scratch, uint32_t n);
