// FFmpeg's ATRAC3, ATRAC3plus and H.264 decoders, loaded at run time by their
// versioned library names; without them ATRAC plays as silence and movies play
// without pictures. Two small decoder objects and the YUV 4:2:0 converter that
// writes pictures into guest frame buffers or host pictures.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/ffmpeg_preload.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

// The entry points bound from avcodec and avutil. The names are those of the
// headers the program is built with (FFmpeg 5.1: avcodec-59, avutil-57).
struct FfApi {
  decltype(&avcodec_find_decoder) find_decoder = nullptr;
  decltype(&avcodec_alloc_context3) alloc_context3 = nullptr;
  decltype(&avcodec_open2) open2 = nullptr;
  decltype(&avcodec_send_packet) send_packet = nullptr;
  decltype(&avcodec_receive_frame) receive_frame = nullptr;
  decltype(&avcodec_flush_buffers) flush_buffers = nullptr;
  decltype(&avcodec_free_context) free_context = nullptr;
  decltype(&av_packet_alloc) packet_alloc = nullptr;
  decltype(&av_packet_free) packet_free = nullptr;
  decltype(&av_frame_alloc) frame_alloc = nullptr;
  decltype(&av_frame_free) frame_free = nullptr;
  decltype(&av_mallocz) mallocz = nullptr;
  decltype(&av_channel_layout_default) channel_layout_default = nullptr;
  decltype(&av_free) free = nullptr;
};

// Binds every entry point into *api; false (after logging) when a library or
// an entry point is missing. Set by the Windows loader at start-up; none in the
// native build, where only tests install decoders.
using FfBinder = bool (*)(FfApi* api);
extern FfBinder g_ff_binder;
extern FfApi g_ff;
extern std::mutex g_ff_mutex;

// Loads once (caller holds g_ff_mutex); later calls give the cached outcome.
bool ffmpeg_load();
// Tests: a stand-in set of entry points, as if loaded (null: back to not tried).
void ffmpeg_use_for_test(const FfApi* api);

struct AtracDecoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  uint8_t* input = nullptr;  // block align + 64 zeroed bytes
  int block_align = 0;
  int channels = 0;
  bool atrac3plus = false;
};

AtracDecoder* atrac_dec_open(bool atrac3plus, int channels, int block_align, const uint8_t* extradata,
                             int extradata_len);
// A decoder for this format, channel count and block align: d itself when it
// was opened for them, else d freed and a new one opened without extradata
// (null on failure).
AtracDecoder* atrac_dec_reopen_for(AtracDecoder* d, bool atrac3plus, int channels, int block_align);
// Decodes one coded frame (its first block align bytes) into at most
// max_frames 16-bit stereo frames; the frames written. A frame of fewer than
// block align bytes decodes to nothing.
int atrac_dec_decode(AtracDecoder* d, const uint8_t* coded, size_t coded_size, int16_t* out, int max_frames);
void atrac_dec_flush(AtracDecoder* d);
void atrac_dec_free(AtracDecoder* d);

struct H264Decoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  uint8_t* input = nullptr;
  size_t capacity = 0;
  bool drained = false;
};

// Pixel formats of yuv420_to_pixels: 0..3 the handheld's display formats
// (565, 5551, 4444, 8888 with R in the low byte), 4 host 0x00RRGGBB.
inline constexpr int kPixHost = 4;

H264Decoder* h264_dec_open();
// 1 when a picture was written, 0 when none came out, or a negative FFmpeg
// error. Null data drains the decoder.
int h264_dec_decode(H264Decoder* d, const uint8_t* data, size_t size, void* dst, int stride, int format,
                    int max_width, int max_height);
void h264_dec_flush(H264Decoder* d);
void h264_dec_free(H264Decoder* d);

void yuv420_to_pixels(const AVFrame* frame, void* dst, int stride, int format, int max_width, int max_height);
// One pixel from limited-range (BT.601) or full-range Y, Cb, Cr, packed in format.
uint32_t yuv_pixel(int y, int cb, int cr, bool full_range, int format);
