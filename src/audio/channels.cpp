/*
 * Emulates the handheld's audio channel calls: each handler reads its arguments from the guest CPU
 * context, updates one of the eight shared channel records and writes a result back. Every output
 * call goes through audio_output, which hands the guest's 16-bit samples to the mixer at the
 * channel's ring cursor and then paces the caller in virtual time by the block's length at 44100
 * Hz. With AUDIO_DUMP set, each submitted block is also appended raw to a per-channel file.
 */
#include "audio/channels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/audio_out.h"
#include "audio/mixer.h"
#include "hle/kernel.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

// Indexed 0..7 by every handler, after either a range check or a mask.
AudioChannel g_audio_channels[kAudioChannels];
// Only the low bits pick a channel, so the counter may wrap freely.
uint32_t g_audio_round_robin = 0;

namespace {

// Opened lazily, one per channel, and never closed here; a slot stays null after a failed open.
FILE* g_dump_files[kAudioChannels] = {};

bool dump_enabled() {
  // The environment is read on the first call only and cached in the function-local static.
  static const bool on = getenv("AUDIO_DUMP") != nullptr;
  return on;
}

// The block's frames that lie inside guest memory: a count the game set larger
// than its buffer never reads past the committed window.
uint32_t frames_in_memory(uint32_t buffer, uint32_t frames, uint32_t frame_bytes) {
  // Example: 3000 bytes of room with stereo 4-byte frames allows 750 frames, so a count of 1024
  // becomes 750.
  return std::min(frames, guest_room(buffer) / frame_bytes);
}

void dump_block(uint32_t channel, bool stereo, const void* data, size_t bytes) {
  FILE*& f = g_dump_files[channel];
  if (f == nullptr) {
    char name[64];
    snprintf(name, sizeof name, "gen/audio_ch%u_%s.raw", channel, stereo ? "stereo" : "mono");
    f = fopen(name, "wb");
    // A failed open drops only this block; the next block tries to open again.
    if (f == nullptr) return;
  }
  fwrite(data, 1, bytes, f);
  // Flushed per block so the file holds every block so far even though it is never closed.
  fflush(f);
}

bool valid_channel(uint32_t channel) { return channel < kAudioChannels; }

void sceAudioChReserve(CpuContext* c) {
  audio_start();
  uint32_t channel = a0(c);
  // An out-of-range id, e.g. 0xFFFFFFFF, takes channels in turn: counter 9 gives 9 & 7 = 1. The
  // mask relies on kAudioChannels being a power of two.
  if (!valid_channel(channel)) channel = g_audio_round_robin++ & (kAudioChannels - 1);
  AudioChannel& ch = g_audio_channels[channel];
  ch.sample_count = static_cast<int32_t>(a1(c));
  ch.format = static_cast<int32_t>(a2(c));
  // The cursor is reset through the mixer's helper because the mixer also uses it; 0 makes the
  // next submit align it afresh.
  audio_change_cursors([&ch] { ch.cursor = 0; });
  // With no due time, the first block after a reserve never waits.
  ch.due_us = 0;
  ret(c, channel);
}

// Serves release and rest length: both change nothing and report 0.
void answer_zero(CpuContext* c) { ret(c, 0); }

void sceAudioSetChannelDataLen(CpuContext* c) {
  // An invalid channel is ignored but still reported as success.
  if (valid_channel(a0(c))) g_audio_channels[a0(c)].sample_count = static_cast<int32_t>(a1(c));
  ret(c, 0);
}

void sceAudioChangeChannelConfig(CpuContext* c) {
  if (valid_channel(a0(c))) g_audio_channels[a0(c)].format = static_cast<int32_t>(a1(c));
  ret(c, 0);
}

void sceAudioChangeChannelVolume(CpuContext* c) {
  if (valid_channel(a0(c))) {
    // Stored only; the output path takes its volumes from each call instead.
    g_audio_channels[a0(c)].volume_left = static_cast<int32_t>(a1(c));
    g_audio_channels[a0(c)].volume_right = static_cast<int32_t>(a2(c));
  }
  ret(c, 0);
}

void output(CpuContext* c, int32_t left, int32_t right, uint32_t buffer, bool blocking) {
  audio_output(a0(c), left, right, buffer, blocking);
  ret(c, 0);
}
// Unpanned variants pass a1 as both volumes with the buffer in a2; panned ones take left, right
// and buffer from a1..a3.
void sceAudioOutput(CpuContext* c) { output(c, a1(c), a1(c), a2(c), false); }
void sceAudioOutputBlocking(CpuContext* c) { output(c, a1(c), a1(c), a2(c), true); }
void sceAudioOutputPanned(CpuContext* c) { output(c, a1(c), a2(c), a3(c), false); }
void sceAudioOutputPannedBlocking(CpuContext* c) { output(c, a1(c), a2(c), a3(c), true); }

void register_audio_channels() {
  hle_register("sceAudioChReserve", sceAudioChReserve);
  hle_register("sceAudioChRelease", answer_zero);
  hle_register("sceAudioSetChannelDataLen", sceAudioSetChannelDataLen);
  hle_register("sceAudioChangeChannelConfig", sceAudioChangeChannelConfig);
  hle_register("sceAudioChangeChannelVolume", sceAudioChangeChannelVolume);
  hle_register("sceAudioGetChannelRestLength", answer_zero);
  hle_register("sceAudioOutputBlocking", sceAudioOutputBlocking);
  hle_register("sceAudioOutputPannedBlocking", sceAudioOutputPannedBlocking);
  hle_register("sceAudioOutputPanned", sceAudioOutputPanned);
  hle_register("sceAudioOutput", sceAudioOutput);
}
HM_STARTUP(register_audio_channels);

}  // namespace

uint64_t audio_channel_pace(AudioChannel& ch, double now_us) {
  // Example: 1024 frames last 1024e6/44100 ≈ 23220 us. With due 50000 and now 40000, the next due
  // is 73220 and the wait is 10000; when now is already past due, the wait is 0.
  const double previous = std::max(now_us, ch.due_us);
  ch.due_us = previous + ch.sample_count * 1000000.0 / 44100;
  // The +1 skips waits of a microsecond or less.
  return previous > now_us + 1 ? static_cast<uint64_t>(previous - now_us) : 0;
}

void audio_output(uint32_t channel, int32_t left_vol, int32_t right_vol, uint32_t buffer, bool blocking) {
  // Any channel number wraps into 0..7 instead of being rejected.
  channel &= kAudioChannels - 1;
  AudioChannel& ch = g_audio_channels[channel];
  const bool stereo = ch.format != kFormatMono;
  const uint32_t frame_bytes = stereo ? 4 : 2;
  // Address 0 or a non-positive count submits nothing but still advances the pacing below.
  if (buffer != 0 && ch.sample_count > 0) {
    const uint32_t frames = frames_in_memory(buffer, static_cast<uint32_t>(ch.sample_count), frame_bytes);
    const auto* samples = reinterpret_cast<const int16_t*>(guest_ptr(buffer));
    audio_submit(&ch.cursor, samples, frames, stereo, left_vol, right_vol);
    if (dump_enabled()) dump_block(channel, stereo, samples, static_cast<size_t>(frames) * frame_bytes);
  }
  const uint64_t wait = audio_channel_pace(ch, static_cast<double>(virtual_time_us()));
  // Non-blocking calls still advance due_us, so a later blocking call waits for all of them.
  if (blocking && wait > 0) delay_current(wait);
}
