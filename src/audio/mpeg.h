// The movie player: the sceMpeg functions over the game's ring buffer, fed by
// its callback, demultiplexed into access units and decoded into guest frame
// buffers (H.264) and 16-bit samples (ATRAC3plus).
#pragma once

#include <cstdint>

#include "audio/psmf_demux.h"

struct H264Decoder;
struct AtracDecoder;

struct MpegPlayer {
  uint32_t ring = 0, capacity = 0;  // the ring record's guest address and packets
  bool playing = false;
  Demux demux;
  AccessUnit video, audio;  // the units last handed to the game
  H264Decoder* h264 = nullptr;  // opened at the first create, kept
  AtracDecoder* atrac = nullptr;
  int atrac_refused_align = 0, atrac_refused_channels = 0;  // a format whose decoder failed to open in this movie
  uint64_t pictures = 0;
  int trace_lines = 0;
  uint32_t stream_ids = 0x6100;
};

extern MpegPlayer g_mpeg;

// True from sceMpegCreate until sceMpegDelete (save states wait for the end).
bool mpeg_movie_playing();
// Runs the ring's guest callback (data, packets, argument) and gives its result.
// The guest routine runner; tests put a stand-in here.
extern uint32_t (*g_mpeg_callback_runner)(uint32_t f, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
