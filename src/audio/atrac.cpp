/*
 * Emulates the guest's ATRAC calls over the six stream slots in g_atrac. sceAtracSetDataAndGetID
 * parses the RIFF header of a file image in guest memory, folds the decoder delay into skip and
 * the loop points, may swap in replacement WAV frames, and opens a decoder. Each
 * sceAtracDecodeData call then hands out at most one frame's worth of samples through fill_output.
 * fill_output reads the replacement, writes silence when there is no decoder, or decodes coded
 * blocks into a per-stream cache that re-seeks on jumps. The replacement WAV is loaded once per
 * path set by bgm_set_path and shared by pointer, and audio_snapshot/audio_restore copy the audio
 * state without decoders.
 */
#include "audio/atrac.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/ffmpeg.h"
#include "audio/mixer.h"
#include "hle/kernel.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

// The id returned to the guest is the index into this array; a slot whose in_use is 0 is free.
AtracStream g_atrac[kAtracIds];

namespace {

// Returned to the guest in place of a result: kErrNoFreeId when every slot is taken, kErrBadId for
// an unknown or free id, kErrNoLoop when the track has no loop, and kErrAllDecoded once nothing
// more comes out.
constexpr u32 kErrNoFreeId = 0x80630003, kErrBadId = 0x80630007, kErrNoLoop = 0x80630021,
              kErrAllDecoded = 0x80630024;
// Any tag other than kTagAtrac3 is taken as ATRAC3plus; kTagExtensible moves the extradata past
// the extensible fields.
constexpr uint16_t kTagAtrac3 = 0x270, kTagExtensible = 0xFFFE;
// Capacity of decode_next's scratch buffer in stereo frames, which is also the most the decoder
// may return per coded block.
constexpr int kMaxDecodeFrames = 4096;
// Damaged frames decode to nothing: a few of them end one call, and a track
// whose frames keep giving nothing ends instead of re-decoding on every call.
constexpr uint32_t kSilentFramesPerCall = 4, kSilentFramesToGiveUp = 32;
// Once more than this many cached frames have been handed out, decode_next erases them from the
// cache front, so a long track does not grow the vector without end while erasing stays rare.
constexpr uint64_t kCompactFrames = 65536;
// One cap serves both the WAV file read from disk and the size of its frames after resampling.
constexpr uintmax_t kBgmMaxFileBytes = 1u << 30;
constexpr uint32_t kBgmMinRate = 8000, kBgmMaxRate = 192000;

// Set by bgm_set_path; an empty path turns the replacement off.
std::wstring g_bgm_path;
// True once a load has been tried, even a failed one, so a missing file is not reopened for every
// track until the path is set again.
bool g_bgm_loaded = false;
// Shared with the streams through their replacement pointer, so a reload does not free frames that
// a stream is still playing.
std::shared_ptr<const std::vector<uint32_t>> g_bgm_frames;
// One raw dump file per id, opened on the first dump and kept open.
FILE* g_dump[kAtracIds] = {};

bool trace_on() {
  // Read only on the first call, so setting the variable later has no effect.
  static const bool on = getenv("ATRAC_TRACE") != nullptr;
  return on;
}
bool dump_on() {
  static const bool on = getenv("AUDIO_DUMP") != nullptr;
  return on;
}

// The top byte is widened before shifting so that it never shifts into the sign bit of int;
// callers must keep all four bytes in range.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void release(AtracStream& s) {
  // Resetting to a default AtracStream also clears in_use, the cache and the replacement
  // reference, which frees the slot.
  atrac_dec_free(s.decoder);
  s = AtracStream{};
}

bool bad_id(uint32_t id) { return id >= kAtracIds || !g_atrac[id].in_use; }

void write_out(u32 addr, u32 value) {
  // Address 0 means the guest does not want that output, so it is skipped rather than written.
  if (addr != 0) guest_write32(addr, value);
}

// Extradata inside a "fmt " payload of size S: never past the chunk.
void set_extradata(AtracStream& s, uint32_t payload, uint32_t S, uint32_t at, uint32_t len) {
  // Offsets are kept relative to the buffer start, since payload is. For example, S = 30, at = 18
  // and len = 20 give extra_len 12.
  if (at >= S) return;
  s.extra_offset = payload + at;
  s.extra_len = std::min(len, S - at);
}

void parse_fmt(AtracStream& s, const uint8_t* b, uint32_t payload, uint32_t S) {
  // The caller guarantees S >= 16, so the tag, channels (at 2) and block_align (at 12) are in
  // range; cb at 16 is read only when S >= 18.
  const uint16_t tag = le16(b + payload);
  s.channels = le16(b + payload + 2);
  s.block_align = le16(b + payload + 12);
  s.plus = tag != kTagAtrac3;
  // Samples per coded frame. It is used for the fallback total, for re-seeking, and as the largest
  // amount one decode call returns.
  s.per_frame = s.plus ? 2048 : 1024;
  if (S < 18) return;
  const uint16_t cb = le16(b + payload + 16);
  if (!s.plus) {
    if (cb != 0) set_extradata(s, payload, S, 18, cb);
  } else if (tag == kTagExtensible && cb >= 22) {
    // In the extensible layout the 22 extensible bytes follow the base 18, so the extradata starts
    // at 40. For example, cb = 34 gives 12 bytes at offset 40.
    set_extradata(s, payload, S, 40, cb - 22u);
  } else if (cb != 0) {
    set_extradata(s, payload, S, 18, cb);
  }
}

// Walks the RIFF chunks of the file image (size bytes at b).
void parse_header(AtracStream& s, const uint8_t* b, uint32_t size) {
  // Anything that is not a RIFF/WAVE image leaves every field at its default: no block_align and
  // no data, so no decoder is opened and the stream plays silence.
  if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0 || size < 20) return;
  uint32_t at = 12;
  while (at + 8 <= size) {
    const uint32_t S = le32(b + at + 4);
    // Written as size - 8 - at so that it cannot overflow; the loop condition already keeps it
    // from going below zero. A chunk that claims more bytes than remain ends the walk.
    if (S > size - 8 - at) break;
    const uint8_t* id = b + at;
    const uint32_t payload = at + 8;
    if (memcmp(id, "fmt ", 4) == 0 && S >= 16) {
      parse_fmt(s, b, payload, S);
    } else if (memcmp(id, "fact", 4) == 0 && S >= 4) {
      s.total = le32(b + payload);
      if (S >= 8) s.skip = static_cast<int32_t>(le32(b + payload + 4));
    } else if (memcmp(id, "smpl", 4) == 0 && S >= 60 && le32(b + payload + 28) != 0) {
      s.loop_start = static_cast<int32_t>(le32(b + payload + 44));
      s.loop_end = static_cast<int32_t>(le32(b + payload + 48));
    } else if (memcmp(id, "data", 4) == 0) {
      s.data_offset = payload;
      s.data_size = S;
      // Chunks after the data chunk are never examined, so a fact or smpl chunk placed there is
      // ignored.
      break;
    }
    // RIFF pads odd-sized chunks with one byte. The sum is done in 64 bits so that a huge S cannot
    // wrap at back to an earlier offset.
    const uint64_t next = uint64_t{at} + 8 + S + (S & 1);
    if (next + 8 > size) break;
    at = static_cast<uint32_t>(next);
  }
}

std::string bgm_path_text() {
  // Converts the wide path to UTF-8 bytes for the log lines.
  const std::u8string u = std::filesystem::path(g_bgm_path).u8string();
  return std::string(u.begin(), u.end());
}

void load_bgm() {
  // Marked before the attempt, and the old frames dropped, so a failure leaves no frames and is
  // not retried.
  g_bgm_loaded = true;
  g_bgm_frames.reset();
  std::error_code e;
  const std::filesystem::path path(g_bgm_path);
  const uintmax_t bytes = std::filesystem::file_size(path, e);
  std::ifstream in(path, std::ios::binary);
  if (e || !in || bytes > kBgmMaxFileBytes) {
    fprintf(stderr, "[bgm] nao abriu o WAV %s\n", bgm_path_text().c_str());
    return;
  }
  std::vector<uint8_t> file(static_cast<size_t>(bytes));
  in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::vector<uint32_t> frames;
  // A short read leaves frames empty; the empty vector is still published, and use_bgm rejects it.
  if (static_cast<uintmax_t>(in.gcount()) == bytes) {
    uint32_t rate = 0;
    frames = bgm_parse_wav(file, bgm_path_text(), &rate);
  }
  fprintf(stderr, "[bgm] %zu quadros carregados\n", frames.size());
  g_bgm_frames = std::make_shared<const std::vector<uint32_t>>(std::move(frames));
}

void use_bgm(AtracStream& s, uint32_t id) {
  // Only ATRAC3plus tracks longer than kBgmMinSamples (441000 samples, 10 s at 44100 Hz) are
  // replaced.
  if (!s.plus || s.total <= kBgmMinSamples || g_bgm_path.empty()) return;
  if (!g_bgm_loaded) load_bgm();
  if (!g_bgm_frames || g_bgm_frames->empty()) return;
  const uint32_t n = static_cast<uint32_t>(g_bgm_frames->size());
  // Replacement frames are played as-is at 44100 Hz: the total becomes the WAV's frame count, the
  // loop covers the whole WAV, and skip is reset. This overrides the delay that add_decoder_delay
  // added just before.
  s.total = n;
  s.replacement = g_bgm_frames;
  s.loop_start = 0;
  s.loop_end = static_cast<int32_t>(n - 1);
  s.skip = 0;
  fprintf(stderr, "[bgm] id %u: musica trocada pelo mod (%u quadros)\n", id, n);
}

// The file's skip (a u32) plus the decoder's own delay, in 64 bits and never
// past the track, so the loop arithmetic below stays in range.
void add_decoder_delay(AtracStream& s) {
  const int64_t limit = std::min<int64_t>(s.total, INT32_MAX);
  // For example, a file skip of 1024 on ATRAC3plus becomes 1392, and loop points 2000..50000
  // become 608..48608.
  const int64_t skip = int64_t{static_cast<uint32_t>(s.skip)} + (s.plus ? 368 : 69);
  s.skip = static_cast<int32_t>(std::min(skip, limit));
  if (s.loop_start < 0) return;
  s.loop_start = std::max(s.loop_start - s.skip, 0);
  // loop_end is computed in 64 bits and never falls below loop_start, so the loop range stays
  // non-empty.
  s.loop_end = static_cast<int32_t>(std::max(int64_t{s.loop_end} - s.skip, int64_t{s.loop_start}));
}

void open_decoder(AtracStream& s) {
  // When there is no block size, no data chunk or a replacement, the decoder stays null:
  // fill_output then writes silence, or reads the replacement.
  if (s.block_align == 0 || s.data_offset == 0 || s.replacement) return;
  // The extradata pointer points into the guest's own buffer at the offset that parse_fmt
  // recorded.
  const uint8_t* extra = s.extra_len ? guest_ptr(s.buffer + s.extra_offset) : nullptr;
  s.decoder = atrac_dec_open(s.plus, static_cast<int>(s.channels), static_cast<int>(s.block_align), extra,
                             static_cast<int>(s.extra_len));
}

void sceAtracSetDataAndGetID(CpuContext* c) {
  uint32_t id = 0;
  while (id < kAtracIds && g_atrac[id].in_use) id++;
  if (id == kAtracIds) return ret(c, kErrNoFreeId);
  AtracStream& s = g_atrac[id];
  release(s);
  s.in_use = 1;
  s.buffer = a0(c);
  s.buffer_size = a1(c);
  // Only what lies in guest memory is parsed, whatever size the game claims.
  parse_header(s, guest_ptr(s.buffer), std::min(s.buffer_size, guest_room(s.buffer)));
  // Without a fact chunk the total is estimated as blocks times frame size. For example, data_size
  // 96000 with block_align 192 gives 500 blocks × 2048 = 1024000 samples.
  if (s.total == 0 && s.block_align != 0) s.total = (s.data_size / s.block_align) * s.per_frame;
  add_decoder_delay(s);
  use_bgm(s, id);
  open_decoder(s);
  // The unknown cache position makes the first decode re-seek from the position.
  s.cache_pos = kCacheUnknown;
  if (trace_on())
    fprintf(stderr,
            "[atrac] id %u: %s %u amostras, %u/quadro, %u canais, bloco %u, extra %u, skip %u, dados %u+%u "
            "(buffer %u), laco %d..%d%s\n",
            id, s.plus ? "AT3+" : "AT3", s.total, s.per_frame, s.channels, s.block_align, s.extra_len,
            static_cast<uint32_t>(s.skip), s.data_offset, s.data_size, s.buffer_size, s.loop_start, s.loop_end,
            s.decoder ? "" : " [sem decodificador]");
  ret(c, id);
}

void sceAtracReleaseAtracID(CpuContext* c) {
  // Releases the slot even if it is already free; an out-of-range id is ignored, and the call
  // always reports success.
  if (a0(c) < kAtracIds) release(g_atrac[a0(c)]);
  ret(c, 0);
}

void answer_zero(CpuContext* c) { ret(c, 0); }

void sceAtracResetPlayPosition(CpuContext* c) {
  // Only the position moves; fill_from_decoder re-seeks when the position falls outside the cached
  // window.
  if (!bad_id(a0(c))) g_atrac[a0(c)].position = a1(c);
  ret(c, 0);
}

void sceAtracSetLoopNum(CpuContext* c) {
  if (bad_id(a0(c))) return ret(c, kErrBadId);
  AtracStream& s = g_atrac[a0(c)];
  if (s.loop_start < 0) return ret(c, kErrNoLoop);
  // Any non-zero count enables looping in sceAtracDecodeData; wrap_to_loop decrements only
  // positive counts, so a negative count loops forever.
  s.loop_count = static_cast<int32_t>(a1(c));
  ret(c, 0);
}

void sceAtracGetMaxSample(CpuContext* c) {
  // A bad id still gets the ATRAC3plus frame size.
  write_out(a1(c), bad_id(a0(c)) ? 2048 : g_atrac[a0(c)].per_frame);
  ret(c, 0);
}

void sceAtracGetSoundSample(CpuContext* c) {
  if (bad_id(a0(c))) return ret(c, kErrBadId);
  const AtracStream& s = g_atrac[a0(c)];
  // Reports the index of the last sample; the loop points go out as stored, so a track without a
  // loop reports -1 cast to unsigned.
  write_out(a1(c), s.total ? s.total - 1 : 0);
  write_out(a2(c), static_cast<u32>(s.loop_start));
  write_out(a3(c), static_cast<u32>(s.loop_end));
  ret(c, 0);
}

void sceAtracGetLoopStatus(CpuContext* c) {
  const bool ok = !bad_id(a0(c));
  write_out(a1(c), ok ? static_cast<u32>(g_atrac[a0(c)].loop_count) : 0);
  write_out(a2(c), ok && g_atrac[a0(c)].loop_start >= 0 ? 1 : 0);
  ret(c, 0);
}

void sceAtracGetRemainFrame(CpuContext* c) {
  write_out(a1(c), 0xFFFFFFFFu);
  ret(c, 0);
}

void sceAtracGetNextSample(CpuContext* c) {
  u32 n = 0;
  if (!bad_id(a0(c))) {
    const AtracStream& s = g_atrac[a0(c)];
    // The count ignores the loop end; it only caps at the track end.
    if (s.position < s.total) n = std::min(s.per_frame, s.total - s.position);
  }
  write_out(a1(c), n);
  ret(c, 0);
}

void sceAtracGetNextDecodePosition(CpuContext* c) {
  if (bad_id(a0(c)) || g_atrac[a0(c)].position >= g_atrac[a0(c)].total) return ret(c, kErrAllDecoded);
  write_out(a1(c), g_atrac[a0(c)].position);
  ret(c, 0);
}

// The coded frame of the next block, or null when the data (as the file and
// guest memory hold it) ends before it.
const uint8_t* next_coded_frame(const AtracStream& s) {
  // Computed in 64 bits; the block must lie within the data chunk, within the size the game
  // claimed for the buffer, and within guest memory.
  const uint64_t end = uint64_t{s.next_block + 1} * s.block_align;
  if (s.data_size < end || s.buffer_size < s.data_offset + end) return nullptr;
  if (guest_room(s.buffer) < s.data_offset + end) return nullptr;
  return guest_ptr(s.buffer + s.data_offset + s.next_block * s.block_align);
}

void reseek(AtracStream& s, uint32_t position) {
  // Selects the block that holds file sample skip + position, at least block 1, and starts
  // decoding one block before it. For example, skip 1392, position 5000 and per_frame 2048 give b
  // = 3, next_block 2, cache_pos 4096 - 1392 = 2704. For position 0, cache_pos is -1392, so the
  // skip samples are decoded and then discarded.
  const uint32_t b = static_cast<uint32_t>(std::max<uint64_t>((uint64_t{static_cast<uint32_t>(s.skip)} + position) / s.per_frame, 1));
  atrac_dec_flush(s.decoder);
  s.cache.clear();
  s.next_block = b - 1;
  s.consumed = 0;
  s.cache_pos = int64_t{s.per_frame} * (b - 1) - s.skip;
}

// Decodes the next coded frame into the cache; false when the data has ended
// or the call has met a few frames that decoded to nothing.
bool decode_next(AtracStream& s, uint32_t position, uint32_t* silent_here) {
  static int16_t frames[kMaxDecodeFrames * 2];
  const uint8_t* coded = next_coded_frame(s);
  if (coded == nullptr) return false;
  const int n = atrac_dec_decode(s.decoder, coded, s.block_align, frames, kMaxDecodeFrames);
  if (trace_on() && n != static_cast<int>(s.per_frame))
    fprintf(stderr, "[atrac] bloco %u (pos %u) decodificou %d amostras\n", s.next_block, position, n);
  s.next_block++;
  // The damaged block is still skipped. silent_run carries across calls, while silent_here stops
  // this call at its fourth silent block.
  if (n <= 0) {
    s.silent_run++;
    return ++*silent_here < kSilentFramesPerCall;
  }
  s.silent_run = 0;
  // Compacts before appending, erasing consumed × 2 int16 values.
  if (s.consumed > kCompactFrames) {
    s.cache.erase(s.cache.begin(), s.cache.begin() + static_cast<ptrdiff_t>(s.consumed * 2));
    s.consumed = 0;
  }
  s.cache.insert(s.cache.end(), frames, frames + 2 * n);
  return true;
}

// Fills count frames from the cache, decoding what is missing; false when the
// track's frames keep decoding to nothing (the output is then silence).
bool fill_from_decoder(AtracStream& s, uint32_t id, uint32_t position, uint32_t count, int16_t* out) {
  // Re-seeks when the position lies before the cache, or more than one frame beyond its end;
  // kCacheUnknown (2^40) always triggers this. A position within one frame ahead is reached by
  // decoding forward.
  if (position < s.cache_pos || position > s.cache_pos + static_cast<int64_t>(s.cached()) + s.per_frame)
    reseek(s, position);
  const uint32_t run_before = s.silent_run;
  uint32_t silent_here = 0;
  // Decodes until the cache reaches position + count, or decode_next gives up.
  while (s.cache_pos + static_cast<int64_t>(s.cached()) < int64_t{position} + count)
    if (!decode_next(s, position, &silent_here)) break;
  // Discards the cached samples that come before the position, such as the skip samples after a
  // re-seek.
  if (s.cache_pos < position) {
    const uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(position - s.cache_pos), s.cached());
    s.consumed += skip;
    s.cache_pos += static_cast<int64_t>(skip);
  }
  // Whatever the cache lacks is written as silence.
  const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(count, s.cached()));
  if (take > 0) memcpy(out, s.cache.data() + s.consumed * 2, take * 4u);  // an empty cache has no data()
  memset(out + take * 2, 0, (count - take) * 4u);
  s.consumed += take;
  s.cache_pos += take;
  if (s.silent_run < kSilentFramesToGiveUp) return true;
  // The message is printed only on the call where silent_run first reaches the limit; every later
  // call just returns false.
  if (run_before < kSilentFramesToGiveUp)
    fprintf(stderr, "[atrac] id %u: %u quadros seguidos sem amostras, faixa encerrada (erro de decodificacao)\n", id,
            s.silent_run);
  return false;
}

// False when the track cannot be decoded any further.
bool fill_output(AtracStream& s, uint32_t id, uint32_t position, uint32_t count, int16_t* out) {
  if (s.replacement) {
    const auto& v = *s.replacement;
    // Replacement frames are indexed directly by the play position; a position at or past the end
    // gives pure silence.
    const uint32_t have = position < v.size() ? std::min<uint32_t>(count, static_cast<uint32_t>(v.size()) - position) : 0;
    memcpy(out, v.data() + position, have * 4u);
    memset(out + have * 2, 0, (count - have) * 4u);
  } else if (s.decoder == nullptr) {
    memset(out, 0, count * 4u);
  } else {
    return fill_from_decoder(s, id, position, count, out);
  }
  return true;
}

void dump_output(uint32_t id, const int16_t* out, uint32_t count) {
  FILE*& f = g_dump[id];
  if (f == nullptr) {
    char name[32];
    snprintf(name, sizeof name, "gen/atrac_%u.raw", id);
    f = fopen(name, "wb");
    if (f == nullptr) return;
  }
  // Raw interleaved 16-bit stereo. The file is flushed after every write so that it is complete
  // whenever the process ends; a failed open is retried on the next call.
  fwrite(out, 4, count, f);
  fflush(f);
}

// Back to the loop start, one loop fewer unless it loops forever.
void wrap_to_loop(AtracStream& s) {
  s.position = static_cast<uint32_t>(s.loop_start);
  if (s.loop_count > 0) s.loop_count--;
}

void sceAtracDecodeData(CpuContext* c) {
  const uint32_t id = a0(c);
  if (bad_id(id)) return ret(c, kErrBadId);
  AtracStream& s = g_atrac[id];
  // Looping needs a non-zero count and a loop start inside the track. The end is then loop_end +
  // 1, clipped to the total. For example, with loop 0..99999, a total of 200000 and per_frame
  // 2048, position 98304 gives count 1696, reaches 100000 and wraps to 0.
  const bool looping = s.loop_count != 0 && s.loop_start >= 0 && static_cast<uint32_t>(s.loop_start) < s.total;
  uint32_t end = s.total;
  if (looping && s.loop_end >= 0) end = std::min<uint32_t>(static_cast<uint32_t>(s.loop_end) + 1, s.total);
  const uint32_t old = s.position;
  uint32_t count = 0;
  bool finished = false, wrapped = false;
  // A call that starts at or past the end wraps first. It finishes without output only if the loop
  // start itself lies at or past the end.
  if (looping && s.position >= end) {
    wrap_to_loop(s);
    wrapped = true;
    if (s.position >= end) finished = true;
  } else if (!looping && s.position >= s.total) {
    finished = true;
  }
  if (!finished) {
    count = std::min(s.per_frame, end - s.position);
    const u32 out_addr = a1(c);
    bool decodable = true;
    // Never past guest memory, whatever address the game gives.
    if (out_addr != 0 && guest_room(out_addr) >= count * 4u) {
      auto* out = reinterpret_cast<int16_t*>(guest_ptr(out_addr));
      decodable = fill_output(s, id, s.position, count, out);
      if (decodable && dump_on()) dump_output(id, out, count);
    }
    if (!decodable) {
      // Nothing more can come out of this track: it ends, loops and all.
      count = 0;
      finished = true;
      // Ends the track: the position goes to the end and looping is switched off, so later calls
      // finish at once.
      s.position = s.total;
      s.loop_count = 0;
    } else {
      s.position += count;
      if (s.position >= end) {
        if (looping) wrap_to_loop(s);
        wrapped = looping;
        finished = !looping;
      }
    }
  }
  if (trace_on() && (finished || wrapped))
    fprintf(stderr, "[atrac] id %u quadro %llu: %s (pos %u -> %u, total %u, loopnum %d)\n", id,
            static_cast<unsigned long long>(current_frame()), finished ? "fim" : "laco", old, s.position, s.total,
            s.loop_count);
  write_out(a2(c), count);
  write_out(a3(c), finished ? 1 : 0);
  write_out(t0(c), 0xFFFFFFFFu);
  // The last partial block returns 0 with the finished flag set; only a call that produced nothing
  // and finished returns kErrAllDecoded.
  ret(c, count == 0 && finished ? kErrAllDecoded : 0);
}

// Runs at startup through HM_STARTUP. sceAtracReinit only answers 0, and the decoders are released
// at exit through atexit.
void register_atrac() {
  hle_register("sceAtracSetDataAndGetID", sceAtracSetDataAndGetID);
  hle_register("sceAtracReinit", answer_zero);
  hle_register("sceAtracReleaseAtracID", sceAtracReleaseAtracID);
  hle_register("sceAtracResetPlayPosition", sceAtracResetPlayPosition);
  hle_register("sceAtracSetLoopNum", sceAtracSetLoopNum);
  hle_register("sceAtracGetMaxSample", sceAtracGetMaxSample);
  hle_register("sceAtracGetSoundSample", sceAtracGetSoundSample);
  hle_register("sceAtracGetLoopStatus", sceAtracGetLoopStatus);
  hle_register("sceAtracGetRemainFrame", sceAtracGetRemainFrame);
  hle_register("sceAtracGetNextSample", sceAtracGetNextSample);
  hle_register("sceAtracGetNextDecodePosition", sceAtracGetNextDecodePosition);
  hle_register("sceAtracDecodeData", sceAtracDecodeData);
  atexit(atrac_reset_all);
}
HM_STARTUP(register_atrac);

// Linear resampling to the mixer's rate, per side.
std::vector<uint32_t> resample_to_44100(const std::vector<uint32_t>& in, uint32_t rate) {
  // The output length scales by 44100/rate. For example, 48000 frames at 48000 Hz become 44100
  // frames. Callers pass a non-empty input and a rate of at least 8000, since bgm_parse_wav checks
  // both first.
  const uint64_t n = uint64_t{in.size()} * 44100 / rate;
  std::vector<uint32_t> out(static_cast<size_t>(n));
  for (uint64_t i = 0; i < n; i++) {
    const double src = static_cast<double>(i) * rate / 44100;
    const size_t k = static_cast<size_t>(src);
    const double t = src - static_cast<double>(k);
    // The last neighbour index is clamped, so the final output frame never reads past the input.
    const uint32_t a = in[k], b = in[std::min(k + 1, in.size() - 1)];
    // Each channel is interpolated as a signed 16-bit value and repacked into its half of the
    // word.
    auto side = [t](int16_t x, int16_t y) {
      return static_cast<uint16_t>(static_cast<int16_t>(lrint(x + (y - x) * t)));
    };
    out[i] = side(static_cast<int16_t>(a), static_cast<int16_t>(b)) |
             (uint32_t{side(static_cast<int16_t>(a >> 16), static_cast<int16_t>(b >> 16))} << 16);
  }
  return out;
}

// A rate the resampler cannot take, or a result past the file cap, leaves the
// game's own track playing.
bool bgm_rate_usable(size_t frames, uint32_t rate, const std::string& name) {
  if (rate < kBgmMinRate || rate > kBgmMaxRate) {
    fprintf(stderr, "[bgm] %s: %u Hz fora de %u..%u Hz, fica a musica do jogo\n", name.c_str(), rate, kBgmMinRate,
            kBgmMaxRate);
    return false;
  }
  // The same length that resample_to_44100 would produce, times 4 bytes per frame.
  const uint64_t bytes = uint64_t{frames} * 44100 / rate * 4;
  if (bytes > kBgmMaxFileBytes) {
    fprintf(stderr, "[bgm] %s: %llu bytes a 44100 Hz passam de 1 GiB, fica a musica do jogo\n", name.c_str(),
            static_cast<unsigned long long>(bytes));
    return false;
  }
  return true;
}

}  // namespace

std::vector<uint32_t> bgm_parse_wav(const std::vector<uint8_t>& file, const std::string& name, uint32_t* rate_out) {
  std::vector<uint32_t> frames;
  bool accepted = false;
  uint32_t rate = 0;
  // Chunks are walked from offset 12 without checking the RIFF/WAVE tags; each chunk's size is
  // clipped to the bytes left in the file.
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint8_t* id = file.data() + at;
    const size_t size = std::min<size_t>(le32(id + 4), file.size() - at - 8);
    const uint8_t* p = id + 8;
    if (memcmp(id, "fmt ", 4) == 0 && size >= 16) {
      rate = le32(p + 4);
      // Only PCM with 2 channels and 16 bits is accepted. A data chunk that comes before any fmt
      // chunk yields nothing.
      accepted = le16(p) == 1 && le16(p + 2) == 2 && le16(p + 14) == 16;
    } else if (memcmp(id, "data", 4) == 0) {
      if (accepted && size < 4) {
        fprintf(stderr, "[bgm] %s: bloco de dados com %zu bytes, fica a musica do jogo\n", name.c_str(), size);
      } else if (accepted) {
        frames.resize(size / 4);
        memcpy(frames.data(), p, frames.size() * 4);
      }
      break;
    }
    // Skips the RIFF pad byte of odd-sized chunks.
    at += 8 + size + (size & 1);
  }
  if (rate_out) *rate_out = rate;
  // The rate is checked only when there are frames, so an empty result never logs a rate
  // complaint.
  if (!frames.empty() && !bgm_rate_usable(frames.size(), rate, name)) return {};
  if (!frames.empty() && rate != 44100) {
    fprintf(stderr, "[bgm] WAV a %u Hz: reamostrado para 44100 Hz\n", rate);
    frames = resample_to_44100(frames, rate);
  }
  return frames;
}

void bgm_set_path(const wchar_t* path) {
  // Clears the loaded flag so the next qualifying track reloads the file; streams already playing
  // keep their old frames through the shared pointer.
  g_bgm_path = path ? path : L"";
  g_bgm_loaded = false;
}

void atrac_reset_all() {
  for (AtracStream& s : g_atrac) release(s);
}

std::shared_ptr<AudioSnap> audio_snapshot() {
  auto snap = std::make_shared<AudioSnap>();
  std::copy(std::begin(g_audio_channels), std::end(g_audio_channels), snap->channels);
  snap->round_robin = g_audio_round_robin;
  std::copy(std::begin(g_sas_voices), std::end(g_sas_voices), snap->voices);
  snap->grain = g_sas_grain;
  for (int i = 0; i < kAtracIds; i++) {
    // The cache is copied along, but the decoder pointer is cleared, since that decoder belongs to
    // the live stream.
    snap->atrac[i] = g_atrac[i];
    snap->atrac[i].decoder = nullptr;
  }
  return snap;
}

void audio_restore(const AudioSnap& snap) {
  // The channel copy runs inside audio_change_cursors, and each channel keeps the mixer's current
  // cursor.
  audio_change_cursors([&snap] {
    for (int i = 0; i < kAudioChannels; i++) {
      const uint64_t cursor = g_audio_channels[i].cursor;  // the running mixer's position stays
      g_audio_channels[i] = snap.channels[i];
      g_audio_channels[i].cursor = cursor;
    }
  });
  g_audio_round_robin = snap.round_robin;
  std::copy(std::begin(snap.voices), std::end(snap.voices), g_sas_voices);
  g_sas_grain = snap.grain;
  for (int i = 0; i < kAtracIds; i++) {
    AtracStream& s = g_atrac[i];
    // The live decoder is released before the slot is overwritten. An in-use stream reopens its
    // decoder from the restored buffer, and the cache state is reset so the next decode re-seeks.
    release(s);
    s = snap.atrac[i];
    s.decoder = nullptr;
    if (s.in_use) open_decoder(s);
    s.consumed = 0;
    s.cache_pos = kCacheUnknown;
    s.next_block = 0;
  }
}
