/*
 * Serves the synthesiser system calls, registered at start-up, on top of the 32 voice records in
 * g_sas_voices. The set and key calls only write fields of those records. Each core call then
 * mixes one grain through sas_mix_voices into g_scratch and writes it to guest memory as
 * interleaved, saturated 16-bit stereo. Voices read their samples from guest memory as they play:
 * VAG data is decoded 28 samples per 16-byte block, and PCM is read one sample at a time. A 12-bit
 * phase steps through the source at the voice's pitch, with linear interpolation between current
 * and next.
 */
#include "audio/sas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_out.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

SasVoice g_sas_voices[kSasVoices];
uint32_t g_sas_grain = kSasGrainDefault;

namespace {

constexpr uint32_t kVagBlockBytes = 16;
constexpr uint8_t kVagEnd = 7, kVagLoopEnd = 1, kVagLoopRepeat = 2, kVagLoopStart = 4;
constexpr int kVagCoef0[5] = {0, 60, 115, 98, 122};
constexpr int kVagCoef1[5] = {0, 0, -52, -55, -60};
constexpr float kReleaseStep = 1.0f / 1024;
constexpr int kTraceBytes = 48;

// Interleaved left/right sums for the largest grain; grain_frames keeps every mix within it.
int32_t g_scratch[kSasGrainMax * 2];

// Guest bytes from addr that lie in committed memory, at most want.
uint32_t guest_bytes(uint32_t addr, uint32_t want) { return std::min(want, guest_room(addr)); }

int16_t saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Wrapping sum into the 32-bit scratch: many loud voices may overflow it.
int32_t add_wrap(int32_t a, int64_t b) {
  // The addition is done on unsigned values so overflow wraps by definition instead of being
  // undefined for signed integers.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// pcm_pos counts samples, so the address is source + 2 * pcm_pos. At the end it jumps to pcm_loop
// when that is a valid sample index: with pcm_loop 100 and a size of 1000, position 1000 becomes
// 100. A pcm_loop of -1 means no loop, and the voice's data ends there.
bool fetch_pcm(SasVoice& v, int32_t* out) {
  if (v.pcm_pos >= v.source_size) {
    if (v.pcm_loop < 0 || static_cast<uint32_t>(v.pcm_loop) >= v.source_size) return false;
    v.pcm_pos = static_cast<uint32_t>(v.pcm_loop);
  }
  const uint32_t addr = v.source + v.pcm_pos * 2;
  if (guest_bytes(addr, 2) < 2) return false;
  *out = static_cast<int16_t>(guest_read16(addr));
  v.pcm_pos++;
  return true;
}

bool fetch_vag(SasVoice& v, int32_t* out) {
  // A new block is decoded only once all 28 decoded samples have been taken.
  if (v.decoded_index >= kVagBlockSamples && !sas_vag_decode_block(v)) return false;
  *out = v.decoded[v.decoded_index++];
  return true;
}

bool fetch(SasVoice& v, int32_t* out) { return v.pcm ? fetch_pcm(v, out) : fetch_vag(v, out); }

bool valid_voice(uint32_t voice) { return voice < kSasVoices; }

uint32_t grain_or_default(uint32_t g) { return g == 0 ? kSasGrainDefault : g; }

bool trace_enabled() {
  // The environment is checked once, on the first call, and the result is kept for every later
  // call.
  static const bool on = getenv("SAS_TRACE") != nullptr;
  return on;
}

// Prints up to 48 readable bytes of the voice's data and writes all its readable bytes to
// gen/sas_ADDRESS.vag. If the file cannot be opened, nothing is written and no error is reported.
void trace_voice(uint32_t voice, uint32_t addr, uint32_t size, uint32_t loop) {
  const uint32_t have = guest_bytes(addr, size);
  fprintf(stderr, "[sas] voz %u vag=%08x tam=%u laco=%u:", voice, addr, size, loop);
  for (uint32_t i = 0; i < std::min<uint32_t>(kTraceBytes, have); i++) fprintf(stderr, " %02x", *guest_ptr(addr + i));
  fputc('\n', stderr);
  char name[64];
  snprintf(name, sizeof name, "gen/sas_%08x.vag", addr);
  if (FILE* f = fopen(name, "wb")) {
    fwrite(guest_ptr(addr), 1, have, f);
    fclose(f);
  }
}

// --- system functions (a0 is the game's synthesiser core, never used) ---

void sas_init(CpuContext* c) {
  // a1 is the grain in frames, where 0 means 256. Every voice is reset to its defaults, so all of
  // them are off.
  g_sas_grain = grain_or_default(a1(c));
  for (SasVoice& v : g_sas_voices) v = SasVoice{};
  audio_start();
  ret(c, 0);
}
void sas_set_grain(CpuContext* c) {
  g_sas_grain = grain_or_default(a1(c));
  ret(c, 0);
}
void sas_get_grain(CpuContext* c) { ret(c, g_sas_grain); }

// Only the source changes; the playing position restarts at the next key-on.
SasVoice* set_source(CpuContext* c, bool pcm) {
  // a1 is the voice, a2 the guest address and a3 the size (bytes for VAG, samples for PCM). An
  // invalid voice changes nothing, but the caller still answers 0.
  if (!valid_voice(a1(c))) return nullptr;
  SasVoice& v = g_sas_voices[a1(c)];
  v.source = a2(c);
  v.source_size = a3(c);
  v.pcm = pcm;
  return &v;
}
void sas_set_voice(CpuContext* c) {
  if (SasVoice* v = set_source(c, false)) {
    // t0 nonzero makes a loop-end block jump back even without the block's own repeat flag.
    v->loop = t0(c) != 0;
    if (trace_enabled()) trace_voice(a1(c), a2(c), a3(c), t0(c));
  }
  ret(c, 0);
}
void sas_set_voice_pcm(CpuContext* c) {
  if (SasVoice* v = set_source(c, true)) v->pcm_loop = static_cast<int32_t>(t0(c));
  ret(c, 0);
}
void sas_set_pitch(CpuContext* c) {
  // Capped at 0x4000, which is four times unity (4096), so at most four source samples are
  // consumed per output frame.
  if (valid_voice(a1(c))) g_sas_voices[a1(c)].pitch = std::min(a2(c), kSasPitchMax);
  ret(c, 0);
}
void sas_set_volume(CpuContext* c) {
  if (valid_voice(a1(c))) {
    // Signed volumes where 4096 is unity; the mix scales by volume >> 12, and a negative value
    // inverts the channel.
    g_sas_voices[a1(c)].volume_left = static_cast<int32_t>(a2(c));
    g_sas_voices[a1(c)].volume_right = static_cast<int32_t>(a3(c));
  }
  ret(c, 0);
}
void sas_key_on_fn(CpuContext* c) {
  if (valid_voice(a1(c))) sas_key_on(g_sas_voices[a1(c)]);
  ret(c, 0);
}
void sas_key_off(CpuContext* c) {
  // Starts the linear release: the envelope falls by 1/1024 per mixed frame, so from 1.0 the voice
  // ends after 1024 frames. Voices that are off are left untouched.
  if (valid_voice(a1(c)) && g_sas_voices[a1(c)].on) g_sas_voices[a1(c)].releasing = 1;
  ret(c, 0);
}
void sas_set_pause(CpuContext* c) {
  // Bit i of a1 selects voice i, and a nonzero a2 pauses it (zero resumes). Paused voices keep
  // their position and are skipped by the mix.
  for (int i = 0; i < kSasVoices; i++)
    if (a1(c) & (1u << i)) g_sas_voices[i].paused = a2(c) != 0;
  ret(c, 0);
}

// Bit i of the result is set when voice i passes the test; 32 voices fit exactly in 32 bits.
uint32_t voice_bits(bool (*test)(const SasVoice&)) {
  uint32_t bits = 0;
  for (int i = 0; i < kSasVoices; i++)
    if (test(g_sas_voices[i])) bits |= 1u << i;
  return bits;
}
void sas_get_pause_flag(CpuContext* c) { ret(c, voice_bits([](const SasVoice& v) { return v.paused != 0; })); }
void sas_get_end_flag(CpuContext* c) { ret(c, voice_bits([](const SasVoice& v) { return v.on == 0; })); }

void sas_get_envelope_height(CpuContext* c) {
  uint32_t h = 0;
  if (valid_voice(a1(c)) && g_sas_voices[a1(c)].on)
    h = static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(g_sas_voices[a1(c)].envelope) * 1073741824.0));
  ret(c, h);
}

// Caps the mixed frames at 4096 so the scratch buffer is never overrun, whatever grain the game
// set.
uint32_t grain_frames() { return std::min(g_sas_grain, kSasGrainMax); }

void sas_core(CpuContext* c) {
  // The mix runs even with no output buffer, so voices still advance and end on time.
  const uint32_t n = grain_frames();
  sas_mix_voices(g_scratch, n);
  const uint32_t out = a1(c);
  if (out != 0) {
    // n stereo frames are n * 4 bytes; only the part that lies in guest memory is written, counted
    // in 16-bit samples.
    const uint32_t samples = guest_bytes(out, n * 4) / 2;
    for (uint32_t i = 0; i < samples; i++) guest_write16(out + 2 * i, static_cast<uint16_t>(saturate16(g_scratch[i])));
  }
  ret(c, 0);
}

void sas_core_with_mix(CpuContext* c) {
  const uint32_t n = grain_frames();
  sas_mix_voices(g_scratch, n);
  const uint32_t io = a1(c);
  // The volumes a2 (left) and a3 (right) scale the samples already in the buffer, with 4096 as
  // unity.
  const int64_t vol[2] = {static_cast<int32_t>(a2(c)), static_cast<int32_t>(a3(c))};
  if (io != 0 && g_sas_grain != 0) {
    const uint32_t samples = guest_bytes(io, n * 4) / 2;
    for (uint32_t i = 0; i < samples; i++) {
      const int64_t existing = static_cast<int16_t>(guest_read16(io + 2 * i));
      // Even indices are left and odd are right. The existing sample is scaled and added to the
      // mix: a volume of 2048 halves it before the sum is saturated.
      const int64_t sum = static_cast<int64_t>(g_scratch[i]) + ((existing * vol[i & 1]) >> 12);
      guest_write16(io + 2 * i, static_cast<uint16_t>(saturate16(sum)));
    }
  }
  ret(c, 0);
}

// Envelope, noise and reverb calls do nothing and report success.
void answer_zero(CpuContext* c) { ret(c, 0); }

void register_sas() {
  hle_register("__sceSasInit", sas_init);
  hle_register("__sceSasSetGrain", sas_set_grain);
  hle_register("__sceSasGetGrain", sas_get_grain);
  hle_register("__sceSasSetVoice", sas_set_voice);
  hle_register("__sceSasSetVoicePCM", sas_set_voice_pcm);
  hle_register("__sceSasSetPitch", sas_set_pitch);
  hle_register("__sceSasSetVolume", sas_set_volume);
  hle_register("__sceSasSetKeyOn", sas_key_on_fn);
  hle_register("__sceSasSetKeyOff", sas_key_off);
  hle_register("__sceSasSetPause", sas_set_pause);
  hle_register("__sceSasGetPauseFlag", sas_get_pause_flag);
  hle_register("__sceSasCore", sas_core);
  hle_register("__sceSasCoreWithMix", sas_core_with_mix);
  hle_register("__sceSasGetEndFlag", sas_get_end_flag);
  hle_register("__sceSasGetEnvelopeHeight", sas_get_envelope_height);
  for (const char* name : {"__sceSasSetSimpleADSR", "__sceSasSetADSR", "__sceSasSetADSRmode", "__sceSasSetNoise",
                           "__sceSasSetSL", "__sceSasRevType", "__sceSasRevParam", "__sceSasRevEVOL",
                           "__sceSasRevVON"})
    hle_register(name, answer_zero);
}
HM_STARTUP(register_sas);

}  // namespace

bool sas_vag_decode_block(SasVoice& v) {
  if (v.data_ended) return false;
  // block counts 16-byte blocks. The whole block must lie within source_size and in readable guest
  // memory, and a negative block fails.
  const uint64_t end = (static_cast<uint64_t>(static_cast<uint32_t>(v.block)) + 1) * kVagBlockBytes;
  if (v.block < 0 || v.source_size < end) return false;
  const uint32_t at = v.source + static_cast<uint32_t>(v.block) * kVagBlockBytes;
  uint8_t b[kVagBlockBytes];
  if (guest_bytes(at, kVagBlockBytes) < kVagBlockBytes) return false;
  memcpy(b, guest_ptr(at), kVagBlockBytes);
  const uint8_t flags = b[1];
  // An end block yields no samples and marks the data ended, so later calls fail at once.
  if (flags == kVagEnd) {
    v.data_ended = 1;
    return false;
  }
  if (flags & kVagLoopStart) {
    v.loop_block = v.block;
    v.loop_seen = 1;
  }
  // Byte 0 holds the shift in its low nibble and the filter in its high nibble, limited to the
  // five filters in the tables.
  const int shift = b[0] & 0x0F;
  const int f = std::min(b[0] >> 4, 4);
  for (int i = 0; i < kVagBlockSamples; i++) {
    // The 28 nibbles come from bytes 2 to 15, low nibble first. Each is placed in the top 4 bits
    // of 16 and shifted back down with its sign, so with shift 12 the nibble 3 gives 3 and 0xF
    // gives -1.
    const int nibble = (b[2 + i / 2] >> ((i & 1) * 4)) & 0x0F;
    const int32_t d = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12)) >> shift;
    // The prediction from the two previous samples is added, in 1/64 units: filter 1 adds 60 *
    // hist1 / 64. The result is clamped to 16 bits, and the history carries over into the next
    // block.
    const int32_t s = std::clamp(d + ((kVagCoef0[f] * v.hist1 + kVagCoef1[f] * v.hist2) >> 6), -32768, 32767);
    v.hist2 = v.hist1;
    v.hist1 = s;
    v.decoded[i] = static_cast<int16_t>(s);
  }
  v.decoded_index = 0;
  // The samples of a loop-end block are still returned. The following block is the recorded loop
  // start only if repeat is flagged or the voice loops, and a start was seen; otherwise the data
  // ends after this block.
  if (flags & kVagLoopEnd) {
    if (((flags & kVagLoopRepeat) || v.loop) && v.loop_seen)
      v.block = v.loop_block;
    else
      v.data_ended = 1;
  } else {
    v.block++;
  }
  return true;
}

void sas_key_on(SasVoice& v) {
  // Every playing field is reset, so the voice restarts from the start of its source with a full
  // envelope. decoded_index of 28 marks the decoded block as used up.
  v.block = 0;
  v.loop_seen = 0;
  v.hist1 = v.hist2 = 0;
  v.decoded_index = kVagBlockSamples;
  v.data_ended = 0;
  v.pcm_pos = 0;
  v.phase = 0;
  v.envelope = 1.0f;
  v.releasing = 0;
  v.on = 1;
  if (v.pcm) {
    // PCM starts with sample 0 as current and sample 1 as next. A one-sample source gets a next of
    // 0, and an empty or unreadable source leaves the voice off.
    if (v.source_size == 0 || guest_bytes(v.source, 2) < 2) {
      v.on = 0;
      return;
    }
    v.current = static_cast<int16_t>(guest_read16(v.source));
    v.pcm_pos = 1;
    if (!fetch_pcm(v, &v.next)) v.next = 0;
    return;
  }
  // VAG takes its first two samples from the first block, and the voice stays off if that block
  // cannot be decoded.
  if (!sas_vag_decode_block(v)) {
    v.on = 0;
    return;
  }
  v.current = v.decoded[0];
  v.next = v.decoded[1];
  v.decoded_index = 2;
}

void sas_mix_voices(int32_t* scratch, uint32_t n) {
  memset(scratch, 0, sizeof(int32_t) * 2 * n);
  for (SasVoice& v : g_sas_voices) {
    // Voices that are off or paused add nothing. A voice that ends during the grain stops adding
    // from that frame on.
    if (!v.on || v.paused) continue;
    for (uint32_t i = 0; i < n && v.on; i++) {
      // phase is a 12-bit fraction between current and next: current 100, next 200 and phase 2048
      // give 150.
      const int64_t interp = v.current + ((static_cast<int64_t>(v.phase) * (v.next - v.current)) >> 12);
      const int64_t s = static_cast<int64_t>(static_cast<double>(interp) * v.envelope);
      // Each voice's sample is scaled by its signed volume (4096 is unity) and added with
      // wrap-around into the frame's left and right sums.
      scratch[2 * i] = add_wrap(scratch[2 * i], (v.volume_left * s) >> 12);
      scratch[2 * i + 1] = add_wrap(scratch[2 * i + 1], (v.volume_right * s) >> 12);
      if (v.releasing) {
        v.envelope -= kReleaseStep;
        if (v.envelope <= 0) v.on = 0;
      }
      // Every 4096 of phase consumes one source sample, so a pitch of 8192 runs this loop twice
      // per frame and a pitch of 0 holds the voice on one value.
      v.phase += v.pitch;
      while (v.phase > 4095) {
        v.phase -= 4096;
        v.current = v.next;
        // When the source runs out, next becomes 0. The voice ends when current is already 0.
        if (!fetch(v, &v.next)) {
          v.next = 0;
          if (v.current == 0) v.on = 0;
          // Otherwise it glides toward silence and ends at the next wrap.
        }
      }
    }
  }
}
