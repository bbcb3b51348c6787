/*
 * Implements the sceMpeg calls registered at startup, playing a game movie from a ring of packets
 * the game fills. sceMpegCreate records the ring record's address and packet capacity, resets the
 * demultiplexer and decoders, and may start the HD replacement. sceMpegRingbufferPut runs the
 * game's callback through g_mpeg_callback_runner to fill packets, feeds them to the demultiplexer
 * and updates the record's counters. sceMpegGetAvcAu and sceMpegGetAtracAu move queued access
 * units into g_mpeg.video and g_mpeg.audio. The decode calls then turn those units into guest
 * pixels and samples and release them. sceMpegDelete ends playback and frees the ATRAC decoder.
 */
#include "audio/mpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/ffmpeg.h"
#include "audio/mpeg_hd.h"
#include "hle/kernel.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

MpegPlayer g_mpeg;
// Defaults to call_guest_routine and can be replaced at run time.
uint32_t (*g_mpeg_callback_runner)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = call_guest_routine;

namespace {

// Returned when no access unit is queued, and when HM_NO_MOVIES is set.
constexpr u32 kErrNoUnit = 0x80618001, kErrMoviesOff = 0x80618005;
// At most 40 decode trace lines are printed per run.
constexpr int kTraceMax = 40;
constexpr int kMovieRows = 272;
// Frames per ATRAC output block: 2048 stereo 16-bit frames, 8192 bytes.
constexpr int kAtracFrames = 2048;
// Written into both timestamp words when a unit has no timestamp.
constexpr u32 kNoTimestamp = 0xFFFFFFFFu;

bool g_trace = false;

// The environment is read once and cached in a static.
bool movies_off() {
  static const bool off = getenv("HM_NO_MOVIES") != nullptr;
  return off;
}

// Big-endian read from guest memory: for example, bytes 00 00 01 00 give 256.
u32 be32_guest(u32 addr) {
  const u8* p = guest_ptr(addr);
  return (static_cast<u32>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void write_out(u32 addr, u32 v) {
  if (addr != 0) guest_write32(addr, v);
}

// Subtracts the packets the demultiplexer still holds, with bytes rounded up to whole packets,
// from the ring capacity; a negative result is reported as 0.
u32 free_packets() {
  const uint64_t used = demux_used_bytes(g_mpeg.demux);
  const int64_t free = int64_t{g_mpeg.capacity} - static_cast<int64_t>((used + kPacketBytes - 1) / kPacketBytes);
  return free > 0 ? static_cast<u32>(free) : 0;
}

// Drops queued data, the units handed to the game and both decoders' state.
void flush_all() {
  demux_flush(g_mpeg.demux);
  g_mpeg.video = {};
  g_mpeg.audio = {};
  h264_dec_flush(g_mpeg.h264);
  atrac_dec_flush(g_mpeg.atrac);
}

void answer_zero(CpuContext* c) { ret(c, 0); }

// With HM_NO_MOVIES set, the game gets kErrMoviesOff and plays no movie.
void sceMpegInit(CpuContext* c) {
  if (movies_off()) return ret(c, kErrMoviesOff);
  fprintf(stderr, "[mpeg] filme iniciado (quadro %llu)\n", static_cast<unsigned long long>(current_frame()));
  ret(c, 0);
}

void sceMpegQueryMemSize(CpuContext* c) { ret(c, 0x10000); }

void sceMpegCreate(CpuContext* c) {
  write_out(a0(c), a1(c) + 256);
  // The capacity is the first word of the ring record, which sceMpegRingbufferConstruct wrote as
  // the packet count.
  g_mpeg.ring = a3(c);
  g_mpeg.capacity = a3(c) ? guest_read32(a3(c)) : 0;
  Demux& d = g_mpeg.demux;
  // The demultiplexer's per-movie state starts over.
  d.header_done = d.eof_done = false;
  d.fed = 0;
  d.atrac_block_align = 0;
  g_mpeg.atrac_refused_align = g_mpeg.atrac_refused_channels = 0;
  d.ring_bytes = uint64_t{g_mpeg.capacity} * kPacketBytes;
  g_mpeg.pictures = 0;
  flush_all();
  g_mpeg.playing = true;
  // Any earlier HD decode is stopped before an armed replacement starts.
  mpeg_hd_stop();
  if (mpeg_hd_armed()) mpeg_start_hd_decode();
  // The H.264 decoder is opened once and kept across movies.
  if (g_mpeg.h264 == nullptr) g_mpeg.h264 = h264_dec_open();
  if (g_trace)
    fprintf(stderr, "[mpeg] create: anel %08x com %u pacotes, H.264 %s\n", g_mpeg.ring, g_mpeg.capacity,
            g_mpeg.h264 ? "ok" : "INDISPONIVEL");
  ret(c, 0);
}

// The H.264 decoder stays open for the next movie; only ATRAC is freed.
void sceMpegDelete(CpuContext* c) {
  g_mpeg.playing = false;
  mpeg_hd_stop();
  fprintf(stderr, "[mpeg] fim do filme: %llu quadros de video, %llu de audio\n",
          static_cast<unsigned long long>(g_mpeg.pictures), static_cast<unsigned long long>(g_mpeg.demux.audio_frames));
  flush_all();
  atrac_dec_free(g_mpeg.atrac);
  g_mpeg.atrac = nullptr;
  ret(c, 0);
}

void sceMpegRingbufferQueryMemSize(CpuContext* c) { ret(c, a0(c) * kPacketBytes); }

// Builds the 11-word ring record. Words 0 and 3 hold the packet count, 4 the packet size, 5 the
// data address, 6 the callback and 7 its argument, and 8 the data end. Words 1 and 2, the put
// counters, start at 0.
void sceMpegRingbufferConstruct(CpuContext* c) {
  const u32 ring = a0(c), packets = a1(c), data = a2(c);
  const u32 words[11] = {packets, 0, 0, packets, kPacketBytes, data, t0(c), t1(c), data + packets * kPacketBytes, 0, 0};
  for (u32 i = 0; i < 11; i++) guest_write32(ring + 4 * i, words[i]);
  ret(c, 0);
}

// Also keeps the record's free-packet word up to date.
void sceMpegRingbufferAvailableSize(CpuContext* c) {
  const u32 n = free_packets();
  if (a0(c) != 0) guest_write32(a0(c) + 12, n);
  ret(c, n);
}

// Tells the demultiplexer that the stream ended, skipped once eof_done is set.
void note_end_of_file() {
  Demux& d = g_mpeg.demux;
  if (d.eof_done) return;
  demux_end_of_file(d);
  if (g_trace)
    fprintf(stderr, "[mpeg] fim do arquivo: %zu AUs de video e %zu de audio na fila\n", d.video_q.size(),
            d.audio_q.size());
}

// Fills at most one contiguous run. For example, capacity 64 and 70 packets already written give
// slot 6, with room for at most 58 packets before the end.
void sceMpegRingbufferPut(CpuContext* c) {
  const u32 ring = a0(c);
  const u32 capacity = guest_read32(ring);
  if (capacity == 0) return ret(c, 0);
  const u32 written = guest_read32(ring + 8);
  const u32 slot = written % capacity;
  const u32 n = std::min({a1(c), capacity - slot, free_packets()});
  if (n == 0) return ret(c, 0);
  const u32 at = guest_read32(ring + 20) + slot * kPacketBytes;
  // The callback receives the data address, the packet count and the record's argument.
  const s32 got = static_cast<s32>(g_mpeg_callback_runner(guest_read32(ring + 24), at, n, guest_read32(ring + 28), 0));
  // A negative callback result goes straight back to the game as the error.
  if (got < 0) return ret_signed(c, got);
  // The callback may claim more than it was offered: never read past the
  // packets asked for (nor past guest memory).
  const u32 r = std::min({static_cast<u32>(got), n, guest_room(at) / kPacketBytes});
  demux_feed(g_mpeg.demux, guest_ptr(at), size_t{r} * kPacketBytes);
  const Demux& d = g_mpeg.demux;
  // A callback that gave fewer packets than offered, or a feed that reached the stream size, marks
  // the end of file.
  if (r < n || (d.stream_size != 0 && d.fed >= d.stream_size)) note_end_of_file();
  // Advances both put counters by the packets read and refreshes the free count.
  guest_write32(ring + 8, written + r);
  guest_write32(ring + 4, guest_read32(ring + 4) + r);
  guest_write32(ring + 12, free_packets());
  ret(c, r);
}

// The offset comes from the big-endian word 8 bytes into the header at a1.
void sceMpegQueryStreamOffset(CpuContext* c) {
  write_out(a2(c), be32_guest(a1(c) + 8));
  ret(c, 0);
}

void sceMpegQueryStreamSize(CpuContext* c) {
  // Kept so that sceMpegRingbufferPut can detect the end of the stream.
  g_mpeg.demux.stream_size = be32_guest(a0(c) + 12);
  write_out(a1(c), static_cast<u32>(g_mpeg.demux.stream_size));
  ret(c, 0);
}

// Ids count up from MpegPlayer's start value.
void sceMpegRegistStream(CpuContext* c) { ret(c, g_mpeg.stream_ids++); }
void answer_one(CpuContext* c) { ret(c, 1); }

// The AU record is six words: the timestamp's high and low halves written twice, then the buffer
// address and the size. For example, pts 0x100000005 gives 1 and 5; a negative pts gives
// kNoTimestamp in all four.
void write_au(u32 au, u32 buffer, int64_t pts, u32 size) {
  const u32 hi = pts < 0 ? kNoTimestamp : static_cast<u32>(static_cast<uint64_t>(pts) >> 32);
  const u32 lo = pts < 0 ? kNoTimestamp : static_cast<u32>(pts);
  const u32 words[6] = {hi, lo, hi, lo, buffer, size};
  for (u32 i = 0; i < 6; i++) guest_write32(au + 4 * i, words[i]);
}

void sceMpegInitAu(CpuContext* c) {
  // The record starts with buffer a1, no timestamp and size 0.
  if (a2(c) != 0) write_au(a2(c), a1(c), -1, 0);
  ret(c, 0);
}

// Replaces the unit last handed out with the front of the queue. The buffer word the game stored
// at au+16 is kept, and the attribute goes to *a3.
void get_au(CpuContext* c, std::deque<AccessUnit>& queue, AccessUnit& current, u32 attribute) {
  if (queue.empty()) return ret(c, kErrNoUnit);
  current = std::move(queue.front());
  queue.pop_front();
  const u32 au = a2(c);
  if (au != 0) write_au(au, guest_read32(au + 16), current.pts, static_cast<u32>(current.bytes.size()));
  write_out(a3(c), attribute);
  ret(c, 0);
}
void sceMpegGetAvcAu(CpuContext* c) { get_au(c, g_mpeg.demux.video_q, g_mpeg.video, 1); }
void sceMpegGetAtracAu(CpuContext* c) { get_au(c, g_mpeg.demux.audio_q, g_mpeg.audio, 0); }

// Counts pictures when r is 1. Trace lines show every failure but only every 120th success, up to
// kTraceMax lines. The guest gets 1 only for a picture.
void report(int r, u32 out) {
  const uint64_t before = g_mpeg.pictures;
  if (r == 1) g_mpeg.pictures++;
  if (g_trace && g_mpeg.trace_lines < kTraceMax && (r != 1 || before % 120 == 0)) {
    g_mpeg.trace_lines++;
    fprintf(stderr, "[mpeg] avc: resultado %d (au %zu bytes, quadros ok %llu)\n", r, g_mpeg.video.bytes.size(),
            static_cast<unsigned long long>(g_mpeg.pictures));
  }
  write_out(out, r == 1 ? 1 : 0);
}

// Decodes (or, for null data, drains) into the frame buffer whose address is
// at fb_ptr: 32-bit pixels, stride and width `width`, at most 272 rows and never
// past guest memory.
int decode_picture(const AccessUnit* unit, u32 width, u32 fb_ptr) {
  if (fb_ptr == 0 || g_mpeg.h264 == nullptr) return 0;
  const u32 fb = guest_read32(fb_ptr);
  if (fb == 0 || width == 0 || (unit && unit->bytes.empty())) return 0;
  // In 64 bits: a guest width near 2^30 must not wrap the row size.
  const uint64_t row_bytes = uint64_t{width} * 4;
  // Fits the rows into guest memory. For example, width 512 gives 2048-byte rows, and 1 MiB of
  // room gives 512 rows, cut to 272.
  const int rows = static_cast<int>(std::min<uint64_t>(kMovieRows, guest_room(fb) / row_bytes));
  if (rows == 0) return 0;  // not one row fits: no picture
  const int r = h264_dec_decode(g_mpeg.h264, unit ? unit->bytes.data() : nullptr, unit ? unit->bytes.size() : 0,
                                guest_ptr(fb), static_cast<int>(width), 3, static_cast<int>(width), rows);
  // Each picture the game decodes moves the HD replacement on by one.
  if (r == 1 && mpeg_hd_active()) mpeg_hd_advance();
  return r;
}

void sceMpegAvcDecode(CpuContext* c) {
  // The unit is released after decoding, so a second decode call without a new unit yields
  // nothing.
  report(decode_picture(&g_mpeg.video, a2(c), a3(c)), t0(c));
  g_mpeg.video = {};
  ret(c, 0);
}

void sceMpegAvcDecodeStop(CpuContext* c) {
  // Null data drains pictures the decoder still holds; here the width is a1, the buffer pointer a2
  // and the result pointer a3.
  report(decode_picture(nullptr, a1(c), a2(c)), a3(c));
  ret(c, 0);
}

void sceMpegAvcDecodeFlush(CpuContext* c) {
  h264_dec_flush(g_mpeg.h264);
  ret(c, 0);
}

void sceMpegFlushAllStream(CpuContext* c) {
  flush_all();
  ret(c, 0);
}

// A decoder that failed to open for this format is not tried (nor logged)
// again on every unit of the movie.
bool atrac_refused(const Demux& d) {
  // The refused values start at 0, and the caller requires block align above 0, so nothing is
  // refused before a failure.
  return d.atrac_block_align == g_mpeg.atrac_refused_align && d.atrac_channels == g_mpeg.atrac_refused_channels;
}

void sceMpegAtracDecode(CpuContext* c) {
  const u32 out = a2(c);
  // Needs room for 2048 frames of 4 bytes; otherwise nothing is written and the unit is still
  // released.
  if (out != 0 && guest_room(out) >= kAtracFrames * 4) {
    // The decoder is kept across movies and flushes, but the next movie (or
    // the stream after a flush) may code its frames in another size or with
    // other channels: it follows what the demultiplexer learned last.
    const Demux& d = g_mpeg.demux;
    if (d.atrac_block_align > 0 && !atrac_refused(d)) {
      // A null result records this format as refused for the rest of the movie.
      g_mpeg.atrac = atrac_dec_reopen_for(g_mpeg.atrac, true, d.atrac_channels, d.atrac_block_align);
      if (g_mpeg.atrac == nullptr) {
        g_mpeg.atrac_refused_align = d.atrac_block_align;
        g_mpeg.atrac_refused_channels = d.atrac_channels;
      }
    }
    auto* samples = reinterpret_cast<int16_t*>(guest_ptr(out));
    const std::vector<uint8_t>& unit = g_mpeg.audio.bytes;
    int n = 0;
    if (g_mpeg.atrac && !unit.empty())
      n = atrac_dec_decode(g_mpeg.atrac, unit.data(), unit.size(), samples, kAtracFrames);
    // The rest of the block after n decoded frames is zeroed; with no decoder or no unit the whole
    // block is silence.
    memset(samples + 2 * n, 0, static_cast<size_t>(kAtracFrames - n) * 4);
  }
  g_mpeg.audio = {};
  ret(c, 0);
}

void sceMpegQueryAtracEsSize(CpuContext* c) {
  write_out(a1(c), 2112);
  write_out(a2(c), 8192);
  ret(c, 0);
}

// MPEG_TRACE is read once, at registration.
void register_mpeg() {
  hle_register("sceMpegInit", sceMpegInit);
  hle_register("sceMpegFinish", answer_zero);
  hle_register("sceMpegQueryMemSize", sceMpegQueryMemSize);
  hle_register("sceMpegCreate", sceMpegCreate);
  hle_register("sceMpegDelete", sceMpegDelete);
  hle_register("sceMpegRingbufferQueryMemSize", sceMpegRingbufferQueryMemSize);
  hle_register("sceMpegRingbufferConstruct", sceMpegRingbufferConstruct);
  hle_register("sceMpegRingbufferDestruct", answer_zero);
  hle_register("sceMpegRingbufferAvailableSize", sceMpegRingbufferAvailableSize);
  hle_register("sceMpegRingbufferPut", sceMpegRingbufferPut);
  hle_register("sceMpegQueryStreamOffset", sceMpegQueryStreamOffset);
  hle_register("sceMpegQueryStreamSize", sceMpegQueryStreamSize);
  hle_register("sceMpegRegistStream", sceMpegRegistStream);
  hle_register("sceMpegUnRegistStream", answer_zero);
  hle_register("sceMpegMallocAvcEsBuf", answer_one);
  hle_register("sceMpegFreeAvcEsBuf", answer_zero);
  hle_register("sceMpegInitAu", sceMpegInitAu);
  hle_register("sceMpegGetAvcAu", sceMpegGetAvcAu);
  hle_register("sceMpegGetAtracAu", sceMpegGetAtracAu);
  hle_register("sceMpegAvcDecode", sceMpegAvcDecode);
  hle_register("sceMpegAvcDecodeStop", sceMpegAvcDecodeStop);
  hle_register("sceMpegAvcDecodeFlush", sceMpegAvcDecodeFlush);
  hle_register("sceMpegFlushAllStream", sceMpegFlushAllStream);
  hle_register("sceMpegAtracDecode", sceMpegAtracDecode);
  hle_register("sceMpegQueryAtracEsSize", sceMpegQueryAtracEsSize);
  g_trace = getenv("MPEG_TRACE") != nullptr;
}
HM_STARTUP(register_mpeg);

}  // namespace

bool mpeg_movie_playing() { return g_mpeg.playing; }
