// The movie demultiplexer: cuts an MPEG program stream (optionally behind a
// PSMF header) into H.264 access units, delimited by access-unit delimiters,
// and ATRAC3plus frames, each with a 90 kHz timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AccessUnit {
  std::vector<uint8_t> bytes;
  int64_t pts = -1;
};

inline constexpr int64_t kVideoTick = 3003;      // one picture at 29.97 per second
inline constexpr int64_t kPtsTolerance = 9009;   // a PES timestamp this close is ignored
inline constexpr uint32_t kPacketBytes = 2048;

struct Demux {
  std::vector<uint8_t> ps;  // program stream
  size_t read = 0;
  std::vector<uint8_t> video;
  std::vector<size_t> starts;  // access-unit starts listed in video
  int64_t pending_pts = -1, video_pts = -1;
  std::vector<uint8_t> audio;
  int64_t audio_base = -1;
  uint64_t audio_frames = 0;
  std::deque<AccessUnit> video_q, audio_q;
  bool header_done = false, eof_done = false;
  uint64_t stream_size = 0;  // 0 unknown; bytes after the PSMF header
  uint64_t fed = 0;          // bytes fed, without the PSMF header
  uint64_t ring_bytes = 0;   // the most the ring can ever hold
  int atrac_block_align = 0, atrac_channels = 2;
};

// Empties buffers and queues; timestamps back to none.
void demux_flush(Demux& d);
// Appends bytes delivered into the ring and demultiplexes what is complete.
void demux_feed(Demux& d, const uint8_t* data, size_t n);
// The stream ended: queues the last video unit and empties the buffers.
void demux_end_of_file(Demux& d);
// Bytes the demultiplexer still holds (unread stream, elementary streams, queued units).
uint64_t demux_used_bytes(const Demux& d);
