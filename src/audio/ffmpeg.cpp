/*
 * Wraps the run-time-bound FFmpeg entry points in g_ff into small ATRAC and H.264 decoder objects.
 * Loading happens once under g_ff_mutex, which is shared with a preload thread, and the cached
 * outcome gates each open call. ATRAC decoding feeds one block-align-sized packet at a time and
 * converts every frame that comes out to interleaved 16-bit stereo. H.264 decoding copies each
 * unit into a padded buffer that grows as needed, runs FFmpeg's send/receive loop, and packs each
 * picture into one of five pixel formats.
 */
#include "audio/ffmpeg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// While null, loading always fails.
FfBinder g_ff_binder = nullptr;
FfApi g_ff;
// Guards g_ff_state and the binding of g_ff.
std::mutex g_ff_mutex;

namespace {

// After leaving 0 it changes only through ffmpeg_use_for_test.
int g_ff_state = 0;  // 0 not tried, -1 failed or switched off, 1 loaded

// Zeroed bytes past each input, since FFmpeg decoders may read beyond the end of a packet's data.
constexpr int kPadding = 64;
// Extra room on growth, so slightly larger later units reuse the buffer.
constexpr size_t kH264Headroom = 65600;
// Matches AVERROR(ENOMEM) where ENOMEM is 12.
constexpr int kErrNoMemory = -12;

int16_t float_to_s16(float x) {
  // Example: 1.0 gives 32768 and clamps to 32767; -1.0 gives -32768; NaN fails the first test and
  // gives -32768.
  const float v = 32768.0f * x;
  if (!(v > -32768.0f)) return -32768;
  if (v >= 32767.0f) return 32767;
  return static_cast<int16_t>(v);
}

void free_atrac_parts(AtracDecoder* d) {
  // These FFmpeg frees null the pointer they are given; input is nulled by hand below because
  // av_free takes the pointer by value.
  if (d->ctx) g_ff.free_context(&d->ctx);
  if (d->packet) g_ff.packet_free(&d->packet);
  if (d->frame) g_ff.frame_free(&d->frame);
  if (d->input) g_ff.free(d->input);
  d->input = nullptr;
}

// Open the loader under its mutex; the preload thread may be holding it.
bool loaded() {
  std::lock_guard<std::mutex> lock(g_ff_mutex);
  return ffmpeg_load();
}

// Samples of one decoded frame into out at index *written, up to max_frames.
void convert_samples(const AVFrame* f, int16_t* out, int* written, int max_frames) {
  // At least one channel, so a frame that reports none is read as mono.
  const int channels = std::max(1, f->ch_layout.nb_channels);
  // Example: with max 1024 and 1000 written, a frame of 1152 samples writes 24 and drops the rest;
  // a full buffer gives take 0 and writes nothing.
  const int take = std::min(f->nb_samples, max_frames - *written);
  for (int i = 0; i < take; i++) {
    int16_t l = 0, r = 0;
    switch (f->format) {
      case AV_SAMPLE_FMT_FLTP: {
        l = float_to_s16(reinterpret_cast<const float*>(f->extended_data[0])[i]);
        r = channels > 1 ? float_to_s16(reinterpret_cast<const float*>(f->extended_data[1])[i]) : l;
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        const float* s = reinterpret_cast<const float*>(f->extended_data[0]) + i * channels;
        l = float_to_s16(s[0]);
        r = channels > 1 ? float_to_s16(s[1]) : l;
        break;
      }
      case AV_SAMPLE_FMT_S16P: {
        l = reinterpret_cast<const int16_t*>(f->extended_data[0])[i];
        r = channels > 1 ? reinterpret_cast<const int16_t*>(f->extended_data[1])[i] : l;
        break;
      }
      // Other sample formats produce silence.
      default: break;
    }
    out[2 * (*written + i)] = l;
    out[2 * (*written + i) + 1] = r;
  }
  if (take > 0) *written += take;
}

int clamp255(int v) { return std::clamp(v, 0, 255); }

}  // namespace

bool ffmpeg_load() {
  if (g_ff_state != 0) return g_ff_state > 0;
  // Marked failed before trying, so neither a failure nor NO_ATRAC is ever retried.
  g_ff_state = -1;
  if (getenv("NO_ATRAC") != nullptr) return false;
  if (g_ff_binder == nullptr || !g_ff_binder(&g_ff)) return false;
  g_ff_state = 1;
  return true;
}

void ffmpeg_use_for_test(const FfApi* api) {
  std::lock_guard<std::mutex> lock(g_ff_mutex);
  g_ff = api ? *api : FfApi{};
  g_ff_state = api ? 1 : 0;
}

AtracDecoder* atrac_dec_open(bool atrac3plus, int channels, int block_align, const uint8_t* extradata,
                             int extradata_len) {
  // Only mono or stereo with a positive block align can be opened.
  if (!loaded() || (channels != 1 && channels != 2) || block_align <= 0) return nullptr;
  const AVCodec* codec = g_ff.find_decoder(atrac3plus ? AV_CODEC_ID_ATRAC3P : AV_CODEC_ID_ATRAC3);
  if (codec == nullptr) return nullptr;
  auto* d = new AtracDecoder;
  d->block_align = block_align;
  d->channels = channels;
  d->atrac3plus = atrac3plus;
  d->ctx = g_ff.alloc_context3(codec);
  if (d->ctx == nullptr) {
    delete d;
    return nullptr;
  }
  d->ctx->block_align = block_align;
  d->ctx->sample_rate = 44100;
  g_ff.channel_layout_default(&d->ctx->ch_layout, channels);
  if (extradata != nullptr && extradata_len > 0) {
    // Padded and zeroed like the input buffer; if the copy fails, the decoder opens without
    // extradata.
    auto* copy = static_cast<uint8_t*>(g_ff.mallocz(static_cast<size_t>(extradata_len) + kPadding));
    if (copy != nullptr) {
      memcpy(copy, extradata, static_cast<size_t>(extradata_len));
      d->ctx->extradata = copy;
      d->ctx->extradata_size = extradata_len;
    }
  }
  if (g_ff.open2(d->ctx, codec, nullptr) < 0) {
    fprintf(stderr, "[atrac] avcodec_open2 falhou (%s, %d canais, bloco %d)\n", atrac3plus ? "AT3+" : "AT3",
            channels, block_align);
    // Safe for a partly built decoder, since each part is freed only when set.
    atrac_dec_free(d);
    return nullptr;
  }
  d->packet = g_ff.packet_alloc();
  d->frame = g_ff.frame_alloc();
  d->input = static_cast<uint8_t*>(g_ff.mallocz(static_cast<size_t>(block_align) + kPadding));
  if (!d->packet || !d->frame || !d->input) {
    atrac_dec_free(d);
    return nullptr;
  }
  return d;
}

AtracDecoder* atrac_dec_reopen_for(AtracDecoder* d, bool atrac3plus, int channels, int block_align) {
  // Matching parameters keep the decoder and its state.
  if (d && d->atrac3plus == atrac3plus && d->channels == channels && d->block_align == block_align) return d;
  atrac_dec_free(d);
  return atrac_dec_open(atrac3plus, channels, block_align, nullptr, 0);
}

int atrac_dec_decode(AtracDecoder* d, const uint8_t* coded, size_t coded_size, int16_t* out, int max_frames) {
  // A decoder opened for larger frames would read past this one.
  if (coded_size < static_cast<size_t>(d->block_align)) return 0;
  // Exactly block_align bytes are used; any excess is ignored, and the padding stays zeroed from
  // mallocz.
  memcpy(d->input, coded, static_cast<size_t>(d->block_align));
  d->packet->data = d->input;
  d->packet->size = d->block_align;
  if (g_ff.send_packet(d->ctx, d->packet) < 0) return 0;
  int written = 0;
  // Takes every frame this packet produced; receive turns negative once none are left.
  while (g_ff.receive_frame(d->ctx, d->frame) >= 0)
    if (d->frame->nb_samples > 0) convert_samples(d->frame, out, &written, max_frames);
  return written;
}

void atrac_dec_flush(AtracDecoder* d) {
  if (d) g_ff.flush_buffers(d->ctx);
}

void atrac_dec_free(AtracDecoder* d) {
  if (d == nullptr) return;
  free_atrac_parts(d);
  delete d;
}

H264Decoder* h264_dec_open() {
  if (!loaded()) return nullptr;
  const AVCodec* codec = g_ff.find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return nullptr;
  auto* d = new H264Decoder;
  d->ctx = g_ff.alloc_context3(codec);
  if (d->ctx == nullptr) {
    delete d;
    return nullptr;
  }
  d->ctx->thread_count = 1;
  if (g_ff.open2(d->ctx, codec, nullptr) < 0) {
    fprintf(stderr, "[mpeg] avcodec_open2 (H.264) falhou\n");
    h264_dec_free(d);
    return nullptr;
  }
  d->packet = g_ff.packet_alloc();
  d->frame = g_ff.frame_alloc();
  if (!d->packet || !d->frame) {
    h264_dec_free(d);
    return nullptr;
  }
  return d;
}

int h264_dec_decode(H264Decoder* d, const uint8_t* data, size_t size, void* dst, int stride, int format,
                    int max_width, int max_height) {
  if (data != nullptr) {
    // Grows when the unit plus padding will not fit: a 100000-byte unit with capacity 65600 grows
    // the buffer to 165600.
    if (size + 63 >= d->capacity) {
      if (d->input) g_ff.free(d->input);
      d->capacity = size + kH264Headroom;
      d->input = static_cast<uint8_t*>(g_ff.mallocz(d->capacity));
      if (d->input == nullptr) {
        d->capacity = 0;
        return kErrNoMemory;
      }
    }
    memcpy(d->input, data, size);
    memset(d->input + size, 0, kPadding);
    d->packet->data = d->input;
    d->packet->size = static_cast<int>(size);
    int sent = g_ff.send_packet(d->ctx, d->packet);
    if (sent == AVERROR(EAGAIN)) {
      // The decoder holds a finished picture: hand it out, then try the unit again.
      if (g_ff.receive_frame(d->ctx, d->frame) >= 0) {
        yuv420_to_pixels(d->frame, dst, stride, format, max_width, max_height);
        g_ff.send_packet(d->ctx, d->packet);
        return 1;
      }
      sent = g_ff.send_packet(d->ctx, d->packet);
    }
    // AVERROR_EOF after a drain is tolerated so remaining pictures can still be received below.
    if (sent < 0 && sent != AVERROR_EOF) return sent;
  } else if (!d->drained) {
    // The drain packet is sent once; later calls only pull the pictures still held.
    g_ff.send_packet(d->ctx, nullptr);
    d->drained = true;
  }
  if (g_ff.receive_frame(d->ctx, d->frame) < 0) return 0;
  yuv420_to_pixels(d->frame, dst, stride, format, max_width, max_height);
  return 1;
}

void h264_dec_flush(H264Decoder* d) {
  if (d == nullptr) return;
  g_ff.flush_buffers(d->ctx);
  // Clearing drained lets a later null call drain again.
  d->drained = false;
}

void h264_dec_free(H264Decoder* d) {
  if (d == nullptr) return;
  if (d->ctx) g_ff.free_context(&d->ctx);
  if (d->packet) g_ff.packet_free(&d->packet);
  if (d->frame) g_ff.frame_free(&d->frame);
  if (d->input) g_ff.free(d->input);
  delete d;
}

uint32_t yuv_pixel(int y, int cb, int cr, bool full_range, int format) {
  int r, g, b;
  if (full_range) {
    r = (256 * y + 359 * cr + 128) >> 8;
    g = (256 * y - 88 * cb - 183 * cr + 128) >> 8;
    b = (256 * y + 454 * cb + 128) >> 8;
  } else {
    // 298*y - 4768 is 298*(y - 16): y = 16 with no chroma gives 0 (black), and y = 235 gives
    // (65262 + 128) >> 8 = 255.
    const int yy = 298 * y - 4768;
    r = (yy + 409 * cr + 128) >> 8;
    g = (yy - 100 * cb - 208 * cr + 128) >> 8;
    b = (yy + 516 * cb + 128) >> 8;
  }
  const uint32_t R = clamp255(r), G = clamp255(g), B = clamp255(b);
  switch (format) {
    // 565 with R in the low 5 bits.
    case 0: return (R >> 3) | ((G >> 2) << 5) | ((B >> 3) << 11);
    // 5551 and 4444 set the alpha bits fully opaque.
    case 1: return (R >> 3) | ((G >> 3) << 5) | ((B >> 3) << 10) | 0x8000;
    case 2: return (R >> 4) | ((G >> 4) << 4) | ((B >> 4) << 8) | 0xF000;
    case kPixHost: return B | (G << 8) | (R << 16);
    // 8888 with R in the low byte and opaque alpha.
    default: return R | (G << 8) | (B << 16) | 0xFF000000u;
  }
}

void yuv420_to_pixels(const AVFrame* f, void* dst, int stride, int format, int max_width, int max_height) {
  const int rows = std::min(f->height, max_height), cols = std::min(f->width, max_width);
  if (rows <= 0 || cols <= 0) return;
  const bool full = f->format == AV_PIX_FMT_YUVJ420P;
  // Format 3, host and any out-of-range value write 4 bytes per pixel; formats 0..2 write the low
  // 16 bits.
  const bool wide = format == 3 || format == kPixHost || format < 0 || format > kPixHost;
  for (int row = 0; row < rows; row++) {
    const uint8_t* py = f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0];
    // One chroma sample covers a 2x2 block, hence row / 2 and col / 2.
    const uint8_t* pu = f->data[1] + static_cast<ptrdiff_t>(row / 2) * f->linesize[1];
    const uint8_t* pv = f->data[2] + static_cast<ptrdiff_t>(row / 2) * f->linesize[2];
    for (int col = 0; col < cols; col++) {
      const uint32_t px = yuv_pixel(py[col], pu[col / 2] - 128, pv[col / 2] - 128, full, format);
      // stride counts pixels, not bytes.
      const size_t at = static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(col);
      if (wide)
        memcpy(static_cast<uint8_t*>(dst) + at * 4, &px, 4);
      else {
        const uint16_t half = static_cast<uint16_t>(px);
        memcpy(static_cast<uint8_t*>(dst) + at * 2, &half, 2);
      }
    }
  }
}
