// The ATRAC functions: six ids over RIFF/WAVE-wrapped ATRAC3 or ATRAC3plus
// files in guest memory, decoded lazily through a small cache of decoded
// frames, with loops and the replacement music (a user's WAV in place of long
// ATRAC3plus tracks). Also the save-state snapshot of every audio system
// function's state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/sas.h"

struct AtracDecoder;

inline constexpr int kAtracIds = 6;
inline constexpr int64_t kCacheUnknown = int64_t{1} << 40;  // the next decode re-seeks
inline constexpr uint32_t kBgmMinSamples = 441000;          // only longer tracks are music

// Decoded frames are interleaved 16-bit stereo. "consumed" counts stereo
// frames (two 16-bit samples each): it is advanced by frames, so it is kept in
// frames, and the cache front is dropped once more than 65536 frames are used.
struct AtracStream {
  uint8_t in_use = 0;
  uint32_t buffer = 0, buffer_size = 0;
  uint32_t total = 0, position = 0;
  uint32_t per_frame = 2048, channels = 2;
  int32_t loop_count = 0, loop_start = -1, loop_end = -1;
  uint8_t plus = 0;
  uint32_t data_offset = 0, data_size = 0, block_align = 0;
  uint32_t extra_offset = 0, extra_len = 0;
  int32_t skip = 0;
  AtracDecoder* decoder = nullptr;  // owned; never in snapshots
  std::vector<int16_t> cache;
  uint64_t consumed = 0;  // stereo frames at the cache front already handed out
  int64_t cache_pos = kCacheUnknown;
  uint32_t next_block = 0;
  uint32_t silent_run = 0;  // coded frames in a row that decoded to nothing
  std::shared_ptr<const std::vector<uint32_t>> replacement;  // WAV frames, L low, R high

  // Cached frames not handed out yet.
  uint64_t cached() const { return cache.size() / 2 - consumed; }
};

extern AtracStream g_atrac[kAtracIds];

// The WAV that replaces long ATRAC3plus music (null or empty: none); the next
// qualifying track loads it again.
void bgm_set_path(const wchar_t* path);

struct AudioSnap {
  AudioChannel channels[kAudioChannels];
  uint32_t round_robin = 0;
  SasVoice voices[kSasVoices];
  uint32_t grain = kSasGrainDefault;
  AtracStream atrac[kAtracIds];  // without decoders
};
std::shared_ptr<AudioSnap> audio_snapshot();
void audio_restore(const AudioSnap& snap);

// Every id back to free, decoders released (tests and exit).
void atrac_reset_all();
// Parses the WAV bytes of a replacement: its 16-bit stereo frames at 44100 Hz
// (other rates from 8000 to 192000 Hz resampled; other rates and kinds give
// none). name: the file in log lines; rate_out: the file's rate.
std::vector<uint32_t> bgm_parse_wav(const std::vector<uint8_t>& file, const std::string& name, uint32_t* rate_out);
