// A stand-in for FFmpeg behind the loader's entry points: ATRAC "decoding"
// turns block b into frames whose left sample is (b x frames + i) mod 32000 and
// right sample its negative, as planar floats; H.264 "decoding" gives one flat
// 16x16 picture per unit whose last byte is its luma. While the gate is closed
// H.264 decoding waits (a replacement that decodes slower than the game).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "audio/ffmpeg.h"

struct FakeFf {
  int atrac_frames = 2048;          // frames a block decodes to
  std::set<uint32_t> silent_blocks;  // ATRAC blocks that decode to nothing (damaged bytes)
  int fail_open = 0;                // open2 fails this many times
  int opens = 0, flushes = 0, null_packets = 0;
  std::vector<std::vector<uint8_t>> packets;  // every packet sent, in order
  int last_channels = 0, last_block_align = 0, last_extradata = -1;
  std::deque<int> pending;  // H.264: luma of pictures waiting to come out
  std::map<const void*, size_t> blocks;  // live mallocz blocks and their sizes
  std::vector<std::pair<int, size_t>> h264_rooms;  // H.264 packets: size, and the bytes their block holds from data
};
inline FakeFf g_fake;
inline std::atomic<bool> g_fake_gate{true};

namespace fake_ff {

inline AVCodec g_codec_h264{}, g_codec_at3{}, g_codec_at3p{};
inline std::vector<float> g_planes[2];
inline std::vector<uint8_t> g_yuv[3];
inline bool g_frame_ready = false;

inline const AVCodec* find_decoder(enum AVCodecID id) {
  g_codec_h264.id = AV_CODEC_ID_H264;
  g_codec_at3.id = AV_CODEC_ID_ATRAC3;
  g_codec_at3p.id = AV_CODEC_ID_ATRAC3P;
  return id == AV_CODEC_ID_H264 ? &g_codec_h264 : id == AV_CODEC_ID_ATRAC3 ? &g_codec_at3 : &g_codec_at3p;
}
inline AVCodecContext* alloc_context3(const AVCodec* codec) {
  auto* c = static_cast<AVCodecContext*>(calloc(1, sizeof(AVCodecContext)));
  c->codec_id = codec->id;
  return c;
}
inline int open2(AVCodecContext* c, const AVCodec*, AVDictionary**) {
  g_fake.last_channels = c->ch_layout.nb_channels;
  g_fake.last_block_align = c->block_align;
  g_fake.last_extradata = c->extradata_size;
  if (g_fake.fail_open > 0) {
    g_fake.fail_open--;
    return -1;
  }
  g_fake.opens++;
  return 0;
}
inline int send_packet(AVCodecContext* c, const AVPacket* p) {
  if (p == nullptr) {
    g_fake.null_packets++;
    return 0;
  }
  if (c->codec_id == AV_CODEC_ID_H264) {
    while (!g_fake_gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_fake.pending.push_back(p->size > 0 ? p->data[p->size - 1] : 0);
    size_t room = 0;
    for (const auto& [at, n] : g_fake.blocks) {
      const uint8_t* begin = static_cast<const uint8_t*>(at);
      if (p->data >= begin && p->data < begin + n) room = n - size_t(p->data - begin);
    }
    g_fake.h264_rooms.push_back({p->size, room});
  } else {
    g_fake.packets.emplace_back(p->data, p->data + p->size);
    g_frame_ready = true;
  }
  return 0;
}
inline int receive_frame(AVCodecContext* c, AVFrame* f) {
  if (c->codec_id == AV_CODEC_ID_H264) {
    if (g_fake.pending.empty()) return AVERROR(EAGAIN);
    const int y = g_fake.pending.front();
    g_fake.pending.pop_front();
    g_yuv[0].assign(16 * 16, static_cast<uint8_t>(y));
    g_yuv[1].assign(8 * 8, 128);
    g_yuv[2].assign(8 * 8, 128);
    for (int i = 0; i < 3; i++) {
      f->data[i] = g_yuv[i].data();
      f->linesize[i] = i == 0 ? 16 : 8;
    }
    f->width = f->height = 16;
    f->format = AV_PIX_FMT_YUV420P;
    return 0;
  }
  if (!g_frame_ready) return AVERROR(EAGAIN);
  g_frame_ready = false;
  const std::vector<uint8_t>& last = g_fake.packets.back();
  uint32_t block = 0;
  memcpy(&block, last.data(), 4);
  const int n = g_fake.silent_blocks.count(block) ? 0 : g_fake.atrac_frames;
  for (auto& plane : g_planes) plane.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const int v = static_cast<int>((block * static_cast<uint32_t>(n) + static_cast<uint32_t>(i)) % 32000);
    g_planes[0][static_cast<size_t>(i)] = static_cast<float>(v) / 32768.0f;
    g_planes[1][static_cast<size_t>(i)] = static_cast<float>(-v) / 32768.0f;
  }
  static uint8_t* planes[2];
  planes[0] = reinterpret_cast<uint8_t*>(g_planes[0].data());
  planes[1] = reinterpret_cast<uint8_t*>(g_planes[1].data());
  f->extended_data = planes;
  f->nb_samples = n;
  f->format = AV_SAMPLE_FMT_FLTP;
  f->ch_layout.nb_channels = 2;
  return 0;
}
inline void flush_buffers(AVCodecContext*) {
  g_fake.flushes++;
  g_fake.pending.clear();
}
inline void free_context(AVCodecContext** c) {
  if (*c && (*c)->extradata) free((*c)->extradata);
  free(*c);
  *c = nullptr;
}
inline AVPacket* packet_alloc() { return static_cast<AVPacket*>(calloc(1, sizeof(AVPacket))); }
inline void packet_free(AVPacket** p) {
  free(*p);
  *p = nullptr;
}
inline AVFrame* frame_alloc() { return static_cast<AVFrame*>(calloc(1, sizeof(AVFrame))); }
inline void frame_free(AVFrame** f) {
  free(*f);
  *f = nullptr;
}
inline void* mallocz(size_t n) {
  void* p = calloc(1, n);
  if (p) g_fake.blocks[p] = n;
  return p;
}
inline void channel_layout_default(AVChannelLayout* l, int n) { l->nb_channels = n; }
inline void free_mem(void* p) {
  g_fake.blocks.erase(p);
  free(p);
}

}  // namespace fake_ff

inline const FfApi kFakeFfApi = {fake_ff::find_decoder, fake_ff::alloc_context3, fake_ff::open2,
                                 fake_ff::send_packet,  fake_ff::receive_frame,  fake_ff::flush_buffers,
                                 fake_ff::free_context, fake_ff::packet_alloc,   fake_ff::packet_free,
                                 fake_ff::frame_alloc,  fake_ff::frame_free,     fake_ff::mallocz,
                                 fake_ff::channel_layout_default, fake_ff::free_mem};

// Fresh stand-in state, installed as the loaded FFmpeg.
inline void use_fake_ffmpeg() {
  g_fake = FakeFf{};
  g_fake_gate = true;
  fake_ff::g_frame_ready = false;
  ffmpeg_use_for_test(&kFakeFfApi);
}
