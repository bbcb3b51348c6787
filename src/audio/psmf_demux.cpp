/*
 * Turns the bytes fed from the movie ring into queued video and audio units. demux_feed appends
 * them to ps and skips a leading PSMF header once. demultiplex then walks pack headers and PES
 * packets. Video payloads gather in video and are split at access-unit delimiters into video_q.
 * Private-stream payloads gather in audio and are cut into ATRAC frames for audio_q. Timestamps
 * are extrapolated per unit and corrected from PES timestamps, and consumed prefixes of ps and
 * video are erased only in bulk.
 */
#include "audio/psmf_demux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Bulk-drop thresholds: consumed prefixes are erased only past 1 MiB of stream or 64 KiB of video,
// so most feeds do no erase at all.
constexpr size_t kPsDropAt = 0x100000, kVideoDropAt = 65536;
constexpr uint8_t kPackHeader = 0xBA, kEndCode = 0xB9, kVideoId = 0xE0, kPrivate1 = 0xBD;
constexpr size_t kAtracHeader = 8;
constexpr int64_t kAudioPacket = 752, kAudioTicksPerPacket = 4180;
constexpr int64_t kAtracFrameTicks = 184320000;  // 2048 samples x 90000

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

bool start_code(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The 33-bit PES timestamp from bytes 9 to 13 of the packet, skipping the marker bit in each part;
// callers must ensure those bytes exist.
int64_t pes_pts(const uint8_t* p) {
  return (int64_t{(p[9] >> 1) & 7} << 30) | (int64_t{p[10]} << 22) | (int64_t{p[11] >> 1} << 15) |
         (int64_t{p[12]} << 7) | (p[13] >> 1);
}

// Closes the oldest listed unit at end. It queues bytes [starts.front(), end) with the current
// video_pts, then steps video_pts one picture ahead (for example 30030 becomes 33033).
void emit_video(Demux& d, size_t end) {
  const size_t begin = d.starts.front();
  d.video_q.push_back({std::vector<uint8_t>(d.video.begin() + static_cast<ptrdiff_t>(begin),
                                            d.video.begin() + static_cast<ptrdiff_t>(end)),
                       d.video_pts});
  d.starts.erase(d.starts.begin());
  d.video_pts += kVideoTick;
}

// The unit ending here is emitted first, so it keeps the timestamp it was opened with. A pending
// PES timestamp then applies to the new unit only if there is no timestamp yet or it differs by
// more than 9009 ticks. For example, 31000 against an extrapolated 30030 is a difference of 970,
// so it is ignored. It is consumed either way, so later delimiters in the same packet are
// extrapolated.
void at_delimiter(Demux& d, size_t unit_start) {
  if (!d.starts.empty()) emit_video(d, unit_start);
  if (d.pending_pts >= 0 && (d.video_pts < 0 || std::llabs(d.pending_pts - d.video_pts) > kPtsTolerance))
    d.video_pts = d.pending_pts;
  d.pending_pts = -1;
  if (d.video_pts < 0) d.video_pts = 0;
  d.starts.push_back(unit_start);
}

// Keeps everything from the first open unit. With none open, it keeps the last 3 bytes, since a
// start code may straddle the next payload. The offsets in starts are shifted down to match.
void drop_video_prefix(Demux& d) {
  const size_t keep_from = !d.starts.empty() ? d.starts.front() : (d.video.size() > 3 ? d.video.size() - 3 : 0);
  if (keep_from <= kVideoDropAt) return;
  d.video.erase(d.video.begin(), d.video.begin() + static_cast<ptrdiff_t>(keep_from));
  for (size_t& s : d.starts) s -= keep_from;
}

// The scan restarts 3 bytes before the old end so a start code split across packets is still
// found. A delimiter is a start code followed by NAL type 9, and a zero byte just before it is
// taken into the unit as part of a 4-byte start code.
void video_payload(Demux& d, const uint8_t* p, size_t n, int64_t pts) {
  const size_t old_end = d.video.size();
  d.video.insert(d.video.end(), p, p + n);
  if (pts >= 0) d.pending_pts = pts;
  for (size_t i = old_end > 3 ? old_end - 3 : 0; i + 3 < d.video.size(); i++) {
    if (!start_code(&d.video[i]) || (d.video[i + 3] & 0x1F) != 9) continue;
    at_delimiter(d, i > 0 && d.video[i - 1] == 0 ? i - 1 : i);
  }
  drop_video_prefix(d);
}

// Scans for the 0x0F 0xD0 sync, skipping one byte at a time otherwise. The frame size comes from
// the header's 10-bit field: a field value of 279 gives 279 * 8 + 8 = 2240 bytes. A frame not yet
// fully buffered stops the scan and waits for more data.
void cut_atrac_frames(Demux& d) {
  size_t at = 0;
  while (d.audio.size() - at >= kAtracHeader) {
    const uint8_t* h = &d.audio[at];
    if (h[0] != 0x0F || h[1] != 0xD0) {
      at++;
      continue;
    }
    const size_t F = ((((h[2] & 3u) << 8) | h[3]) * 8) + 8;
    if (d.audio.size() - at < kAtracHeader + F) break;
    // Each frame's time is the base plus frames * 184320000 / 44100, computed from the frame count
    // so rounding does not build up: frame 1 gets +4179 and frame 2 gets +8359.
    const int64_t ts = std::max<int64_t>(d.audio_base, 0) +
                       static_cast<int64_t>(d.audio_frames) * kAtracFrameTicks / 44100;
    d.audio_q.push_back({std::vector<uint8_t>(h + kAtracHeader, h + kAtracHeader + F), ts});
    // Block size and channel count are taken from the first frame after a flush only.
    if (d.audio_frames == 0) {
      d.atrac_block_align = static_cast<int>(F);
      d.atrac_channels = (h[2] & 0x1C) == 4 ? 1 : 2;
    }
    d.audio_frames++;
    at += kAtracHeader + F;
  }
  d.audio.erase(d.audio.begin(), d.audio.begin() + static_cast<ptrdiff_t>(at));
}

// The first 4 payload bytes are a header and are not audio data. On the first timestamp, its bytes
// 2-3 give an offset that is added to everything already buffered. The total is converted to whole
// 752-byte packets of 4180 ticks each, and the base is set back by that much. For example, nothing
// buffered and an offset of 1504 gives pts - 2 * 4180.
void audio_payload(Demux& d, const uint8_t* p, size_t n, int64_t pts) {
  if (n <= 3) return;
  if (pts >= 0 && d.audio_base < 0) {
    const int64_t bytes = static_cast<int64_t>(d.audio_frames) * kAudioPacket +
                          static_cast<int64_t>(d.audio.size()) + ((p[2] << 8) | p[3]);
    d.audio_base = pts - bytes / kAudioPacket * kAudioTicksPerPacket;
  }
  d.audio.insert(d.audio.end(), p + 4, p + n);
  cut_atrac_frames(d);
}

// One packet of stream id at p, L + 6 bytes long.
void stream_packet(Demux& d, const uint8_t* p, size_t L) {
  const uint8_t id = p[3];
  // Only the video stream and private stream 1 are used; every other stream id is skipped whole by
  // the caller.
  if ((id != kVideoId && id != kPrivate1) || L <= 2) return;
  const size_t H = p[8];
  // The timestamp is read only when its bytes lie inside the packet.
  const int64_t pts = (p[7] & 0x80) && H > 4 && L + 6 >= 14 ? pes_pts(p) : -1;
  // A header length that runs past the packet leaves no payload, so the packet is dropped.
  if (L < H + 3) return;
  const uint8_t* payload = p + 9 + H;
  const size_t n = L - H - 3;
  if (id == kVideoId)
    video_payload(d, payload, n, pts);
  else
    audio_payload(d, payload, n, pts);
}

// More than 5 unread bytes are needed to read a packet's length field. A partial pack or packet
// breaks the loop and is retried on the next feed. Bytes that are not a start code are skipped one
// at a time.
void demultiplex(Demux& d) {
  while (d.ps.size() - d.read > 5) {
    const uint8_t* p = &d.ps[d.read];
    const size_t left = d.ps.size() - d.read;
    if (!start_code(p)) {
      d.read++;
      continue;
    }
    if (p[3] == kPackHeader) {
      // Wait for the stuffing bytes too, or read would pass the buffered data.
      if (left < 14 || left < 14u + (p[13] & 7)) break;
      d.read += 14 + (p[13] & 7);
    } else if (p[3] == kEndCode) {
      d.read += 4;
    } else {
      // Byte 3 is the stream id, and bytes 4-5 give the length after the 6-byte prefix.
      const size_t L = (p[4] << 8) | p[5];
      if (left < L + 6) break;
      stream_packet(d, p, L);
      d.read += L + 6;
    }
  }
  // The skips can step past the end, so read is clamped before the erase.
  d.read = std::min(d.read, d.ps.size());
  if (d.read > kPsDropAt) {
    d.ps.erase(d.ps.begin(), d.ps.begin() + static_cast<ptrdiff_t>(d.read));
    d.read = 0;
  }
}

// False while a PSMF header is not complete yet (it is looked at again next time).
bool skip_header(Demux& d) {
  // A stream not starting with "PSMF" is taken as a plain program stream from its first byte.
  if (d.header_done) return true;
  const size_t unread = d.ps.size() - d.read;
  if (unread < 16) return true;
  const uint8_t* p = &d.ps[d.read];
  if (memcmp(p, "PSMF", 4) != 0) {
    d.header_done = true;
    return true;
  }
  // Big-endian header size at offset 8. Once it is fully buffered it is skipped, and it is taken
  // off fed so fed counts stream bytes only.
  const uint32_t size = be32(p + 8);
  // A header no ring can ever hold whole would stall the movie forever: the
  // stream is taken as it is, from its first byte.
  const bool never_whole = size > d.ring_bytes || (d.stream_size != 0 && size > d.stream_size);
  if (never_whole) {
    fprintf(stderr, "[mpeg] cabecalho PSMF de %u bytes maior que o anel: lido como fluxo\n", size);
    d.header_done = true;
    return true;
  }
  if (unread < size) return false;
  d.read += size;
  d.fed -= std::min<uint64_t>(size, d.fed);
  d.header_done = true;
  return true;
}

}  // namespace

// Only buffers, queues and timestamps are reset. header_done, eof_done, stream_size, fed and
// ring_bytes are kept, and the ATRAC parameters are taken again from the next first frame.
void demux_flush(Demux& d) {
  d.ps.clear();
  d.read = 0;
  d.video.clear();
  d.starts.clear();
  d.pending_pts = d.video_pts = d.audio_base = -1;
  d.audio.clear();
  d.audio_frames = 0;
  d.video_q.clear();
  d.audio_q.clear();
}

// While an incomplete PSMF header is pending, nothing is demultiplexed; the bytes just stay in ps.
void demux_feed(Demux& d, const uint8_t* data, size_t n) {
  d.ps.insert(d.ps.end(), data, data + n);
  d.fed += n;
  if (skip_header(d)) demultiplex(d);
}

void demux_end_of_file(Demux& d) {
  // Runs once: later calls return at once, and demux_flush does not clear this flag. Already
  // queued units stay in video_q and audio_q.
  if (d.eof_done) return;
  d.eof_done = true;
  // The last unit has no following delimiter, so it runs to the end of the buffered video.
  if (!d.starts.empty()) emit_video(d, d.video.size());
  d.ps.clear();
  d.read = 0;
  d.video.clear();
  d.starts.clear();
  d.audio.clear();
}

uint64_t demux_used_bytes(const Demux& d) {
  // Video bytes before the first listed start are already queued as units (or
  // never will be): they wait only for the bulk drop and hold no ring space.
  const size_t video_pending = d.video.size() - (d.starts.empty() ? 0 : d.starts.front());
  uint64_t used = (d.ps.size() - d.read) + video_pending + d.audio.size();
  for (const AccessUnit& u : d.video_q) used += u.bytes.size();
  for (const AccessUnit& u : d.audio_q) used += u.bytes.size();
  return used;
}
