// A small PSMF muxer for tests: a PSMF header, then pack headers and PES
// packets of H.264 access units (one unit per packet, each with its own
// timestamp: first + 3003 per unit) and ATRAC3plus frames in private stream 1
// packets, the audio timestamped from the same start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace psmf {

inline void be16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void be32(std::vector<uint8_t>& v, uint32_t x) {
  be16(v, x >> 16);
  be16(v, x & 0xFFFF);
}

// The five PTS bytes of a PES header ('0010' marker, three marker bits).
inline void pts_bytes(std::vector<uint8_t>& v, int64_t pts) {
  v.push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
  v.push_back(static_cast<uint8_t>(pts >> 22));
  v.push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
  v.push_back(static_cast<uint8_t>(pts >> 7));
  v.push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
}

inline void pack_header(std::vector<uint8_t>& v, int stuffing = 0) {
  const uint8_t h[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, static_cast<uint8_t>(0xF8 | stuffing)};
  v.insert(v.end(), h, h + 14);
  v.insert(v.end(), static_cast<size_t>(stuffing), 0xFF);
}

// One PES packet: stream id, optional PTS (-1 none), payload.
inline void pes(std::vector<uint8_t>& v, uint8_t id, int64_t pts, const std::vector<uint8_t>& payload) {
  const uint32_t header = pts >= 0 ? 5 : 0;
  v.insert(v.end(), {0, 0, 1, id});
  be16(v, static_cast<uint32_t>(payload.size() + 3 + header));
  v.push_back(0x81);
  v.push_back(pts >= 0 ? 0x80 : 0);
  v.push_back(static_cast<uint8_t>(header));
  if (pts >= 0) pts_bytes(v, pts);
  v.insert(v.end(), payload.begin(), payload.end());
}

// An ATRAC3plus frame of F = (size_code x 8 + 8) bytes with its 8-byte header;
// b2 carries the channel code (4: mono).
inline std::vector<uint8_t> atrac_frame(uint32_t size_code, uint8_t channel_bits, uint8_t fill) {
  std::vector<uint8_t> f = {0x0F, 0xD0, static_cast<uint8_t>(channel_bits | ((size_code >> 8) & 3)),
                            static_cast<uint8_t>(size_code), 0, 0, 0, 0};
  f.insert(f.end(), size_code * 8 + 8, fill);
  return f;
}

struct Movie {
  std::vector<std::vector<uint8_t>> video_units;  // each begins with an access-unit delimiter
  std::vector<std::vector<uint8_t>> audio_frames;
  int64_t first_pts = 90000;  // -1: no timestamps at all
  uint32_t header_size = 2048;
  bool psmf = true;
};

inline std::vector<uint8_t> header(uint32_t size, uint32_t stream_size) {
  std::vector<uint8_t> h = {'P', 'S', 'M', 'F', '0', '0', '1', '5'};
  be32(h, size);
  be32(h, stream_size);
  h.resize(std::max<size_t>(size, 16), 0);
  return h;
}

inline std::vector<uint8_t> mux(const Movie& m) {
  std::vector<uint8_t> body;
  const size_t n = std::max(m.video_units.size(), m.audio_frames.size());
  for (size_t k = 0; k < n; k++) {
    pack_header(body, static_cast<int>(k % 3));
    if (k < m.video_units.size())
      pes(body, 0xE0, m.first_pts >= 0 ? m.first_pts + 3003 * static_cast<int64_t>(k) : -1, m.video_units[k]);
    if (k < m.audio_frames.size()) {
      // Four bytes, the last two (0) telling where the first frame starts after them.
      std::vector<uint8_t> payload(4 + m.audio_frames[k].size(), 0);
      std::copy(m.audio_frames[k].begin(), m.audio_frames[k].end(), payload.begin() + 4);
      const int64_t pts = m.first_pts >= 0 ? m.first_pts + 4180 * static_cast<int64_t>(k) : -1;
      pes(body, 0xBD, k == 0 ? pts : -1, payload);
    }
  }
  body.insert(body.end(), {0, 0, 1, 0xB9});
  body.resize((body.size() + 2047) / 2048 * 2048, 0);
  if (!m.psmf) return body;
  std::vector<uint8_t> all = header(m.header_size, static_cast<uint32_t>(body.size()));
  all.insert(all.end(), body.begin(), body.end());
  all.resize((all.size() + 2047) / 2048 * 2048, 0);
  return all;
}

// A fake H.264 access unit: delimiter, filler, and a last byte the stand-in
// decoder takes as the picture's luma.
inline std::vector<uint8_t> fake_unit(uint8_t luma, size_t size = 40) {
  std::vector<uint8_t> u = {0, 0, 0, 1, 9, 0xF0};
  while (u.size() + 1 < size) u.push_back(0x11);
  u.push_back(luma);
  return u;
}

}  // namespace psmf
