// The audio mixer: every guest block is added into one accumulation ring at
// 44100 Hz; the output thread pulls float stereo at the device rate, resampled
// with cubic interpolation, kept near a latency reserve by a small rate drift,
// faded in and out, and time-compressed while fast-forward runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/stretch.h"

inline constexpr int kMixerSlots = 8;
inline constexpr double kReserveMin = 3300, kReserveMax = 7500, kReserveStep = 1100;

struct MixerSlot {
  uint64_t* cursor = nullptr;  // the channel's write position in the ring
  double last_ms = 0;          // when its last block was accepted; 0 = never
};

struct MixerStats {
  uint64_t samples[kMixerSlots] = {};
  uint32_t blocks[kMixerSlots] = {};
  double period_ms = 0;  // 0 = no period running yet
  uint64_t period_vt = 0, period_frame = 0;
  uint32_t wakeups = 0, all_empty = 0;
  double longest_gap_ms = 0, last_wakeup_ms = 0;
  double drift_max = 0;
};

struct Mixer {
  std::mutex mutex;
  MixerSlot slots[kMixerSlots];
  int slot_count = 0;
  double read_pos = 0;
  uint64_t read_frame = 0, clear_pos = 0, frames_out = 0;
  double reserve = kReserveMin, last_raise_ms = 0, backlog_avg = -1, drift = 0, low_since_ms = 0;
  double gain = 1.0, fade_in_s = 0.6;
  std::atomic<bool> paused{false};
  std::atomic<double> resume_ms{0};
  std::atomic<int> speed{1};
  bool stretch = false;
  Stretch st;
  uint32_t underruns = 0;
  MixerStats stats;
  std::vector<int16_t> copy;  // last 8 s of output, stereo frames
  uint32_t copy_rate = 44100;
  uint64_t copy_from = 0;  // frames_out when the copy started at copy_rate
  bool first_game_sound = true, first_device_sound = true;
  bool mute = false;  // HM_AUDIO_MUDO
  bool diag = false;  // the diagnostic switch, taken when the output starts
};

extern Mixer g_mixer;
extern std::atomic<bool> g_audio_started;

// --- the guest side (main thread) ---

// Adds one block of 16-bit samples (interleaved when stereo; 32768 = unity volume)
// at the channel's cursor. Ignored while the output is not started or paused.
void audio_submit(uint64_t* cursor, const int16_t* samples, uint32_t frames, bool stereo, int32_t left_vol,
                  int32_t right_vol);
void audio_submit_at(double now_ms, uint64_t* cursor, const int16_t* samples, uint32_t frames, bool stereo,
                     int32_t left_vol, int32_t right_vol);

// --- the output side (the one output thread) ---

// frames interleaved stereo floats in [-1, 1] at the device rate.
void audio_mix(float* out, uint32_t frames, uint32_t rate);
void audio_mix_at(double now_ms, float* out, uint32_t frames, uint32_t rate);
// One device wakeup for the statistics; all_empty when the device had run dry.
void audio_note_wakeup(bool all_empty);

// --- controls and queries (any thread) ---

// Fast-forward factor 1..8; above 1 the output is time-compressed.
void audio_set_speed(int factor);
void audio_set_paused(bool paused);
void audio_set_paused_at(double now_ms, bool paused);
unsigned audio_take_underruns();
// Runs change under the mixer lock: the output thread reads every channel's
// write cursor while it mixes, so cursors change only there or in audio_submit.
void audio_change_cursors(const std::function<void()>& change);
// Milliseconds until the output needs more game audio; 1e9 when none is live.
double audio_ms_until_needed();
double audio_ms_until_needed_at(double now_ms);
// The last (up to) 8 s of output as a 16-bit stereo WAV; the seconds written.
double audio_dump_wav(const std::wstring& path);
// The WAV into the stream open() gives, asked only when there is something to write.
double audio_dump_wav_to(const std::function<FILE*()>& open);

// Monotonic milliseconds: the mixer's clock.
double audio_now_ms();
// The mixer back to its start state (tests).
void mixer_reset();
