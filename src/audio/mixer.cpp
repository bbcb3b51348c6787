/*
 * Mixes guest audio blocks into one shared ring of 32-bit stereo sums and pulls them out as float
 * at the device rate. Each submit takes the mixer mutex, finds or claims a slot for its cursor
 * pointer, realigns that cursor a reserve ahead of the reader when it has fallen behind (counting
 * underruns), and adds its scaled samples at the cursor. The output thread's audio_mix takes the
 * same mutex and does several things in turn. It nudges a small resampling drift so the newest
 * live cursor stays near the reserve, and ramps gain around pauses and mode switches. It reads
 * through ring_cubic, or through the stretch path while fast-forward runs. It keeps a rolling copy
 * of the output for WAV dumps. Last, it zeroes the ring frames the reader has passed so they can
 * be summed into again.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/ring.h"
#include "hle/kernel.h"
#include "runtime/session_log.h"

// Accumulator ring: writers add into frames reached through ring_frame, and clear_behind zeroes
// the frames the reader has passed.
int32_t g_ring[kRingFrames][2];
Mixer g_mixer;
// While false, submits are dropped, audio_ms_until_needed_at answers 1e9 and dumps write nothing.
std::atomic<bool> g_audio_started{false};

namespace {

// A slot fed within 300 ms before it fell behind counts as an underrun, unless the last resume was
// under 500 ms ago; live_max only trusts slots fed within 250 ms.
constexpr double kUnderrunWindowMs = 300, kResumeGraceMs = 500, kLiveMs = 250;
// The reserve drops one step only after 60 s without a raise.
constexpr double kDecayMs = 60000;
// 61440 frames at 44100 Hz is about 1.39 s.
constexpr uint64_t kAhead = 61440;  // furthest a block may land past clear_pos
// A cursor less than 64 frames ahead of read_frame is treated as already behind.
constexpr uint64_t kAlignSlack = 64;
constexpr double kFadeOutS = 0.07, kSwitchFadeInS = 0.2, kSilentGain = 0.0005;
// Length of the rolling output copy, at the device rate.
constexpr uint32_t kCopySeconds = 8;

// count is in samples, not frames: the caller doubles it for stereo.
bool block_has_sound(const int16_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; i++)
    if (samples[i] != 0) return true;
  return false;
}

// Slots are keyed by the cursor's address. A new slot starts with last_ms 0. When all kMixerSlots
// are taken, -1 comes back: that writer is still mixed, but it never counts an underrun, never
// updates last_ms and is ignored by live_max.
int find_slot(Mixer& m, uint64_t* cursor) {
  for (int i = 0; i < m.slot_count; i++)
    if (m.slots[i].cursor == cursor) return i;
  if (m.slot_count == kMixerSlots) return -1;
  m.slots[m.slot_count].cursor = cursor;
  m.slots[m.slot_count].last_ms = 0;
  return m.slot_count++;
}

// A writer behind the reader (or never aligned) starts again reserve frames ahead;
// falling behind while it plays steadily is an underrun and raises the reserve.
void realign(Mixer& m, int slot, uint64_t* cursor, uint32_t frames, double now) {
  // At least kAlignSlack frames ahead: nothing to do. A cursor of 0 also lands here until
  // read_frame passes 64, and after that it is placed.
  if (*cursor >= m.read_frame + kAlignSlack) return;
  const double last = slot >= 0 ? m.slots[slot].last_ms : 0;
  // Only a known writer that has already been placed, was fed recently and is not just past a
  // resume counts as an underrun; a new or idle channel is placed silently.
  if (slot >= 0 && *cursor != 0 && last != 0 && now - last < kUnderrunWindowMs &&
      now - m.resume_ms.load() > kResumeGraceMs) {
    m.underruns++;
    m.last_raise_ms = now;
    if (m.diag)
      fprintf(stderr,
              "[audio] realinhou: canal %d cursor-leitura = %lld, bloco %u, %.1f ms desde a ultima mistura do "
              "canal, reserva media %.0f%c",
              slot, static_cast<long long>(*cursor - m.read_frame), frames, now - last, m.backlog_avg, '\n');
    // Raises the reserve by 1100 frames, capped at 7500.
    if (m.reserve < kReserveMax) {
      m.reserve = std::min(m.reserve + kReserveStep, kReserveMax);
      // Frames to ms at 44100 Hz: for example, a reserve of 4400 is reported as 100 ms.
      fprintf(stderr, "[audio] underrun: reserve raised to %.0f ms%c", m.reserve * 1000 / 44100, '\n');
    }
  }
  *cursor = m.read_frame + static_cast<uint64_t>(std::floor(m.reserve));
}

// Sums samples and blocks per slot and prints one line per second of real time. The first call
// only opens a period, because period_ms is still 0. Each new period zeroes the per-slot counts.
void count_block(Mixer& m, int slot, uint32_t frames, double now) {
  MixerStats& s = m.stats;
  // Writers without a slot are counted under the last index.
  const int i = slot >= 0 ? slot : kMixerSlots - 1;
  s.samples[i] += frames;
  s.blocks[i] += 1;
  if (now - s.period_ms < 1000) return;
  const uint64_t vt = virtual_time_us();
  const uint64_t frame = g_pulse_frame.load();
  if (s.period_ms != 0) {
    char line[1024];
    int len = snprintf(line, sizeof line, "[audio] por s real (virtual %llu us, %llu quadros, real %.1f ms):",
                       static_cast<unsigned long long>(vt - s.period_vt),
                       static_cast<unsigned long long>(frame - s.period_frame), now - s.period_ms);
    // snprintf returns the length it wanted, so len can pass the buffer size; the check before
    // each append stops writing once the line is full.
    for (int k = 0; k < m.slot_count && len < static_cast<int>(sizeof line); k++)
      len += snprintf(line + len, sizeof line - len, " canal%d=%llu amostras em %d blocos;", k,
                      static_cast<unsigned long long>(s.samples[k]), static_cast<int>(s.blocks[k]));
    if (len < static_cast<int>(sizeof line))
      snprintf(line + len, sizeof line - len,
               " reserva %.0f (alvo %.0f) | device: %u wakeups, longest gap %.1f ms, %u all-empty; stretch max "
               "%.1f%%%c",
               m.backlog_avg, m.reserve, s.wakeups, s.longest_gap_ms, s.all_empty, 100 * s.drift_max, '\n');
    fputs(line, stderr);
    // The device-side counters filled by audio_note_wakeup and audio_mix are reset only when a
    // line was printed.
    s.wakeups = s.all_empty = 0;
    s.longest_gap_ms = 0;
    s.drift_max = 0;
  }
  s.period_ms = now;
  s.period_vt = vt;
  s.period_frame = frame;
  memset(s.samples, 0, sizeof s.samples);
  memset(s.blocks, 0, sizeof s.blocks);
}

// Wrapping sum: many loud channels may overflow the ring's 32 bits.
int32_t add_wrap(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Volumes are Q15, with 32768 as unity. For example, sample 1000 at volume 16384 adds
// (1000*16384)>>15 = 500.
void write_block(Mixer& m, int slot, uint64_t* cursor, const int16_t* samples, uint32_t frames, bool stereo,
                 int32_t left_vol, int32_t right_vol, double now) {
  // A dropped block leaves the cursor and last_ms as they were.
  if (*cursor + frames > m.clear_pos + kAhead) return;  // too far ahead: dropped
  for (uint32_t i = 0; i < frames; i++) {
    // A mono block feeds the same sample to both sides.
    const int64_t l = stereo ? samples[2 * i] : samples[i];
    const int64_t r = stereo ? samples[2 * i + 1] : samples[i];
    int32_t* f = ring_frame(*cursor + i);
    f[0] = add_wrap(f[0], (l * left_vol) >> 15);
    f[1] = add_wrap(f[1], (r * right_vol) >> 15);
  }
  *cursor += frames;
  if (slot >= 0) m.slots[slot].last_ms = now;
}

// Returns the highest cursor among slots fed within kLiveMs, or -1 when none is live; the drift
// steering and the mode switch treat it as the newest data.
double live_max(const Mixer& m, double now) {
  double maxc = -1;
  for (int i = 0; i < m.slot_count; i++) {
    const MixerSlot& s = m.slots[i];
    if (s.last_ms != 0 && now - s.last_ms < kLiveMs) maxc = std::max(maxc, static_cast<double>(*s.cursor));
  }
  return maxc;
}

// Each decay also resets last_raise_ms, so steps come at least 60 s apart: 7500, 6400, 5300, 4200,
// then 3300.
void decay_reserve(Mixer& m, double now) {
  if (m.reserve > kReserveMin && now - m.last_raise_ms > kDecayMs) {
    m.reserve = std::max(m.reserve - kReserveStep, kReserveMin);
    m.last_raise_ms = now;
  }
}

// Switches between normal and stretch mode once the output is silent; true
// while a wanted switch still waits for the fade-out.
bool switch_mode(Mixer& m, double maxc) {
  const bool wanted = m.speed.load() > 1;
  if (wanted == m.stretch) return false;
  if (m.gain > kSilentGain) return true;
  // The new mode fades in over kSwitchFadeInS instead of the 0.6 s start-up fade.
  m.fade_in_s = kSwitchFadeInS;
  m.stretch = wanted;
  if (wanted) {
    stretch_reset(m.st);
  } else {
    // The grains moved read_frame on while read_pos stood still: go on from there.
    m.read_pos = std::max(m.read_pos, static_cast<double>(m.read_frame));
    // Smoothing restarts, because the backlog measured before stretch mode no longer applies.
    m.drift = 0;
    m.backlog_avg = -1;
    // With live data, reading resumes a reserve behind the newest cursor whenever that is further
    // on.
    if (maxc >= 0) m.read_pos = std::max(maxc - m.reserve, m.read_pos);
    m.read_frame = static_cast<uint64_t>(std::floor(m.read_pos));
  }
  return false;
}

// Nudges the resampling rate so the distance to the newest data stays near the reserve.
void steer_drift(Mixer& m, double maxc, uint32_t frames, uint32_t rate, double now) {
  double backlog = maxc - m.read_pos;
  if (m.backlog_avg >= 0)
    backlog = m.backlog_avg + std::min((static_cast<double>(frames) / rate) / 0.4, 1.0) * (backlog - m.backlog_avg);
  // For example, backlog 6600 with reserve 3300 gives err = 1.
  const double err = (backlog - m.reserve) / m.reserve;
  if (err < -0.6) {
    if (m.low_since_ms == 0) m.low_since_ms = now;
  } else {
    m.low_since_ms = 0;
  }
  // The speed-up limit grows from 0.6% to 3% once the backlog passes twice the reserve; the
  // slow-down limit grows from 1.2% to 5% after err has stayed below -0.6 for 3 s.
  const double high = err > 1 ? 0.03 : 0.006;
  const double low = (err < -0.6 && m.low_since_ms != 0 && now - m.low_since_ms > 3000) ? -0.05 : -0.012;
  // For example, err = -0.8 gives 0.005*(-0.8) - 0.03*0.3 = -0.013, which is clamped to -0.012
  // within the first 3 s.
  const double target = std::clamp(
      0.005 * err - 0.03 * std::max(-0.5 - err, 0.0) + 0.01 * std::max(err - 1, 0.0), low, high);
  // Drift moves at most 0.0002 per call toward the target, so the pitch change stays gradual.
  m.drift += std::clamp(target - m.drift, -0.0002, 0.0002);
  // backlog_avg of -1 means unset: the first call after a reset takes the raw backlog.
  m.backlog_avg = backlog;
}

// Zeroes ring frames from clear_pos up to read_frame - 4, so writers can sum into them on the next
// pass; the 4 frames just behind read_frame are left untouched.
void clear_behind(Mixer& m) {
  if (m.clear_pos + 4 >= m.read_frame) return;
  const uint64_t end = m.read_frame - 4;
  // More than a ring behind: every slot is stale, clear each once.
  const uint64_t from = end - m.clear_pos > kRingFrames ? end - kRingFrames : m.clear_pos;
  for (uint64_t p = from; p < end; p++) {
    int32_t* f = ring_frame(p);
    f[0] = f[1] = 0;
  }
  m.clear_pos = end;
}

// The caller has already clamped v to 1 or less; anything at or below -1 maps to -32767, which
// keeps the range symmetric.
int16_t to_s16(float v) { return v <= -1 ? -32767 : static_cast<int16_t>(lrintf(32767 * v)); }

// Steady clock, so real-time gaps are not thrown off by wall-clock changes.
double clock_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double audio_now_ms() { return clock_ms(); }

void audio_submit(uint64_t* cursor, const int16_t* samples, uint32_t frames, bool stereo, int32_t left_vol,
                  int32_t right_vol) {
  audio_submit_at(clock_ms(), cursor, samples, frames, stereo, left_vol, right_vol);
}

// Takes now as an argument so tests can drive time.
void audio_submit_at(double now, uint64_t* cursor, const int16_t* samples, uint32_t frames, bool stereo,
                     int32_t left_vol, int32_t right_vol) {
  Mixer& m = g_mixer;
  // Dropped blocks do not move the cursor.
  if (!g_audio_started.load() || samples == nullptr || frames == 0 || m.paused.load()) return;
  if (m.first_game_sound && block_has_sound(samples, frames * (stereo ? 2 : 1))) {
    m.first_game_sound = false;
    log_write("[audio] primeiro som do jogo recebido\n");
  }
  // Everything after this touches slots, cursors and the ring, which audio_mix reads under the
  // same lock.
  std::lock_guard<std::mutex> lock(m.mutex);
  const int slot = find_slot(m, cursor);
  // Realigning comes before the write, so a late block lands ahead of the reader instead of behind
  // it.
  realign(m, slot, cursor, frames, now);
  if (m.diag) count_block(m, slot, frames, now);
  write_block(m, slot, cursor, samples, frames, stereo, left_vol, right_vol, now);
}

void audio_mix(float* out, uint32_t frames, uint32_t rate) { audio_mix_at(clock_ms(), out, frames, rate); }

// Produces frames of output and advances the read side by the matching source frames.
void audio_mix_at(double now, float* out, uint32_t frames, uint32_t rate) {
  Mixer& m = g_mixer;
  std::lock_guard<std::mutex> lock(m.mutex);
  const double maxc = live_max(m, now);
  decay_reserve(m, now);
  const bool switching = switch_mode(m, maxc);
  // Drift is steered only in normal mode, outside a switch, and with live data.
  if (!m.stretch && !switching && maxc >= 0) steer_drift(m, maxc, frames, rate, now);
  m.stats.drift_max = std::max(m.stats.drift_max, std::fabs(m.drift));
  // One WAV holds one rate: a device reopened at another rate starts the copy again.
  if (m.copy.empty() || m.copy_rate != rate) {
    m.copy_rate = rate;
    // copy_from marks where this copy began, so a dump never includes frames mixed at an earlier
    // rate.
    m.copy_from = m.frames_out;
    // kCopySeconds of interleaved 16-bit stereo: at 48000 Hz that is 768000 values.
    m.copy.assign(static_cast<size_t>(kCopySeconds) * rate * 2, 0);
  }
  // Source frames per output frame. For example, drift 0.005 at 48000 Hz gives 1.005*44100/48000 ≈
  // 0.923.
  const double step = (1 + m.drift) * 44100.0 / rate;
  // Per-frame gain steps. For example, the 0.6 s fade-in at 48000 Hz moves 1/28800 per frame, and
  // the fade-out 1/3360.
  const double fade_in = 1 / (m.fade_in_s * rate), fade_out = 1 / (kFadeOutS * rate);
  const bool fading_out = m.paused.load() || switching;
  const size_t copy_frames = m.copy.size() / 2;
  const StretchInput sin{maxc, m.speed.load(), m.clear_pos, rate};
  for (uint32_t i = 0; i < frames; i++) {
    m.gain = fading_out ? std::max(m.gain - fade_out, 0.0) : std::min(m.gain + fade_in, 1.0);
    // Smoothstep of the linear gain (0.5 stays 0.5), scaled by 1/32768 so that 16-bit-scale ring
    // sums map to [-1, 1]; mute forces 0.
    const double g = m.mute ? 0 : (3 - 2 * m.gain) * m.gain * m.gain / 32768;
    float s[2];
    if (m.stretch)
      stretch_next(m.st, sin, &m.read_frame, s);
    else
      ring_cubic(m.read_pos, s);
    // The copy is circular, indexed by frames_out modulo its frame count.
    int16_t* copy = &m.copy[(m.frames_out % copy_frames) * 2];
    for (int side = 0; side < 2; side++) {
      const float v = std::min(static_cast<float>(s[side] * g), 1.0f);
      out[2 * i + side] = std::max(v, -1.0f);
      copy[side] = to_s16(v);
    }
    // In stretch mode stretch_next moves read_frame itself and read_pos stands still.
    if (!m.stretch) m.read_pos += step;
    m.frames_out++;
  }
  if (!m.stretch) m.read_frame = static_cast<uint64_t>(std::floor(m.read_pos));
  // Runs after read_frame is final for this call, so clearing never reaches frames still to be
  // read.
  clear_behind(m);
}

// Counts device wakeups and the longest gap between them; the first wakeup only records its time.
void audio_note_wakeup(bool all_empty) {
  Mixer& m = g_mixer;
  const double now = clock_ms();
  std::lock_guard<std::mutex> lock(m.mutex);
  MixerStats& s = m.stats;
  s.wakeups++;
  if (all_empty) s.all_empty++;
  if (s.last_wakeup_ms != 0) s.longest_gap_ms = std::max(s.longest_gap_ms, now - s.last_wakeup_ms);
  s.last_wakeup_ms = now;
}

// The switch itself happens in audio_mix once the output has faded to silence.
void audio_set_speed(int factor) { g_mixer.speed.store(std::clamp(factor, 1, 8)); }

void audio_set_paused(bool paused) { audio_set_paused_at(clock_ms(), paused); }

void audio_set_paused_at(double now, bool paused) {
  // resume_ms changes only on a paused-to-running transition; realign uses it for the grace
  // period.
  if (g_mixer.paused.load() && !paused) g_mixer.resume_ms.store(now);
  g_mixer.paused.store(paused);
}

void audio_change_cursors(const std::function<void()>& change) {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  change();
}

// Returns the underruns since the last call and starts the count again.
unsigned audio_take_underruns() {
  std::lock_guard<std::mutex> lock(g_mixer.mutex);
  const unsigned n = g_mixer.underruns;
  g_mixer.underruns = 0;
  return n;
}

double audio_ms_until_needed() { return audio_ms_until_needed_at(clock_ms()); }

// Takes the smallest distance from read_pos to the cursor of any slot fed within kUnderrunWindowMs
// and already placed, and turns it into ms at 44100 Hz. For example, 4410 frames ahead gives 100
// ms, and a cursor behind gives 0.
double audio_ms_until_needed_at(double now) {
  Mixer& m = g_mixer;
  if (!g_audio_started.load()) return 1e9;
  std::lock_guard<std::mutex> lock(m.mutex);
  double least = 1e18;
  for (int i = 0; i < m.slot_count; i++) {
    const MixerSlot& s = m.slots[i];
    if (s.last_ms != 0 && now - s.last_ms <= kUnderrunWindowMs && *s.cursor != 0)
      least = std::min(least, static_cast<double>(*s.cursor) - m.read_pos);
  }
  // least is still 1e18 only when no slot qualified.
  if (least > 1e17) return 1e9;
  return std::max(least, 0.0) * 1000 / 44100;
}

double audio_dump_wav_to(const std::function<FILE*()>& open) {
  Mixer& m = g_mixer;
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!g_audio_started.load() || m.copy.empty()) return 0;
  const uint64_t size = m.copy.size() / 2;
  // Limited to the frames mixed since the copy began and to the copy's length.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(m.frames_out - m.copy_from, size));
  // open is asked for a stream only when there is something to write.
  FILE* f = count > 0 ? open() : nullptr;
  if (f == nullptr) return 0;
  auto u32le = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    fwrite(b, 1, 4, f);
  };
  auto u16le = [&](uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    fwrite(b, 1, 2, f);
  };
  // A 44-byte PCM header: the RIFF size is 36 plus the data bytes, then a 16-byte fmt chunk with
  // format 1, 2 channels, byte rate rate*4, block align 4 and 16 bits.
  fwrite("RIFF", 1, 4, f);
  u32le(count * 4 + 36);
  fwrite("WAVEfmt ", 1, 8, f);
  u32le(16);
  u16le(1);
  u16le(2);
  u32le(m.copy_rate);
  u32le(m.copy_rate * 4);
  u16le(4);
  u16le(16);
  fwrite("data", 1, 4, f);
  u32le(count * 4);
  // The oldest frame kept, so frames are written oldest first.
  const uint64_t first = m.frames_out - count;
  for (uint64_t k = 0; k < count; k++) {
    const int16_t* fr = &m.copy[((first + k) % size) * 2];
    u16le(static_cast<uint16_t>(fr[0]));
    u16le(static_cast<uint16_t>(fr[1]));
  }
  // Seconds written: for example, 384000 frames at 48000 Hz gives 8.
  return static_cast<double>(count) / m.copy_rate;
}

// Puts every mixer field and the ring back to their start values, under the mixer lock.
void mixer_reset() {
  Mixer& m = g_mixer;
  std::lock_guard<std::mutex> lock(m.mutex);
  memset(g_ring, 0, sizeof g_ring);
  for (MixerSlot& s : m.slots) s = MixerSlot{};
  m.slot_count = 0;
  m.read_pos = 0;
  m.read_frame = m.clear_pos = m.frames_out = 0;
  m.reserve = kReserveMin;
  m.last_raise_ms = 0;
  m.backlog_avg = -1;
  m.drift = m.low_since_ms = 0;
  m.gain = 1.0;
  m.fade_in_s = 0.6;
  m.paused.store(false);
  m.resume_ms.store(0);
  m.speed.store(1);
  m.stretch = false;
  stretch_reset(m.st);
  m.st.prev_start = -1;
  m.underruns = 0;
  m.stats = MixerStats{};
  m.copy.clear();
  m.copy_rate = 44100;
  m.copy_from = 0;
  m.first_game_sound = m.first_device_sound = true;
}
