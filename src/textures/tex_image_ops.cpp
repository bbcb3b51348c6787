/*
 * Image helpers for replacement textures, all in the red-in-the-lowest-byte RGBA word layout.
 * tex_load_image is the loading path. A BC7 cache hit returns at once; otherwise the PNG is
 * decoded, its average colour measured and its mips built unless the GPU makes them, and the
 * caller learns whether to compress it later with tex_compress_bc7. tex_choose_by_colour loads
 * candidates through that path, keeps their average colours in the shared colour cache and picks
 * the one closest to a target colour. tex_scale_image upscales by repeated Scale2x passes.
 */
#include "textures/tex_image_ops.h"

#include <algorithm>
#include <cstdlib>

#include "textures/bc7_cache.h"
#include "textures/bc7_encoder.h"
#include "textures/tex_platform.h"

// Allocated with new and never deleted, so the lock and the cache are not destroyed when static
// objects are torn down at exit.
std::mutex& g_tex_colour_lock = *new std::mutex;
std::unordered_map<std::wstring, uint32_t>& g_tex_colour_cache = *new std::unordered_map<std::wstring, uint32_t>;

namespace {

uint32_t channel(uint32_t w, int shift) { return (w >> shift) & 0xFF; }

uint32_t average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= ((channel(a, s) + channel(b, s) + channel(c, s) + channel(d, s) + 2) >> 2) << s;
  return out;
}

// The next level down from a w x h level, edge columns and rows repeated.
void mip_level(const uint32_t* src, uint32_t w, uint32_t h, uint32_t* dst) {
  // Each side is halved, rounding down, to a minimum of 1. Indices past the last row or column
  // clamp to it, so a 1-wide level averages each pixel with itself horizontally.
  const uint32_t nw = w > 1 ? w >> 1 : 1, nh = h > 1 ? h >> 1 : 1;
  for (uint32_t y = 0; y < nh; y++) {
    const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (uint32_t x = 0; x < nw; x++) {
      const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      dst[size_t(y) * nw + x] = average4(src[size_t(y0) * w + x0], src[size_t(y0) * w + x1],
                                         src[size_t(y1) * w + x0], src[size_t(y1) * w + x1]);
    }
  }
}

std::shared_ptr<TexReplImg> load_candidate(const std::wstring& path, bool* later) {
  auto img = std::make_shared<TexReplImg>();
  if (!tex_load_image(path, img.get(), later)) return nullptr;
  return img;
}

}  // namespace

uint32_t tex_average_color(const uint32_t* pixels, size_t count) {
  // Above 65536 words only about 65536 samples are taken: 200000 words give step 3, so indices 0,
  // 3, 6 and so on.
  const size_t step = count < 65536 ? 1 : count >> 16;
  uint64_t r = 0, g = 0, b = 0, n = 0;
  for (size_t i = 0; i < count; i += step) {
    const uint32_t w = pixels[i];
    // Pixels under half alpha are skipped so transparent areas do not pull the average toward
    // their colour.
    if ((w >> 24) < 0x80) continue;
    r += channel(w, 0);
    g += channel(w, 8);
    b += channel(w, 16);
    n++;
  }
  if (n == 0) return 0xFFFFFFFF;
  // The top byte stays zero, so an average can never equal the 0xFFFFFFFF no-opaque marker.
  return uint32_t(b / n) << 16 | uint32_t(g / n) << 8 | uint32_t(r / n);
}

bool tex_bc7_size_ok(uint32_t width, uint32_t height) {
  // Nothing the cache would refuse to store is compressed.
  return txb_size_ok(width, height) && uint64_t(width) * height >= 16384;
}

bool tex_mips_on_gpu() {
  static const bool on = std::getenv("HM_TEX_MIPS_GPU") != nullptr;
  return on;
}

void tex_build_mips(TexReplImg* img) {
  img->mips.clear();
  uint32_t w = img->width, h = img->height;
  // A 1 x 1 image has no lower levels, so mips stays empty.
  if (w < 2 && h <= 1) return;
  size_t total = 0;
  // This first loop only sizes the buffer: for 4 x 2 the levels are 2 x 1 and 1 x 1, 3 words in
  // all.
  for (uint32_t lw = w, lh = h; lw > 1 || lh > 1;) {
    lw = lw > 1 ? lw >> 1 : 1;
    lh = lh > 1 ? lh >> 1 : 1;
    total += size_t(lw) * lh;
  }
  img->mips.resize(total);
  const uint32_t* src = img->pixels.data();
  uint32_t* dst = img->mips.data();
  // Levels are stored back to back, largest first. Each is made from the level just written,
  // starting from the base pixels.
  while (w > 1 || h > 1) {
    mip_level(src, w, h, dst);
    w = w > 1 ? w >> 1 : 1;
    h = h > 1 ? h >> 1 : 1;
    src = dst;
    dst += size_t(w) * h;
  }
}

void tex_mips(TexReplImg* img) {
  // With GPU mips the image carries only its base level.
  if (tex_mips_on_gpu())
    img->mips.clear();
  else
    tex_build_mips(img);
}

std::shared_ptr<TexReplImg> tex_compress_bc7(const TexReplImg& img) {
  const std::vector<uint32_t>* chain = &img.mips;
  TexReplImg temp;
  // An image without a CPU chain (GPU mips, or 1 x 1) gets a temporary one so every level can
  // still be encoded; temp must live until the loop below ends.
  if (img.mips.empty()) {
    temp.width = img.width;
    temp.height = img.height;
    temp.pixels = img.pixels;
    tex_build_mips(&temp);
    chain = &temp.mips;
  }
  auto out = std::make_shared<TexReplImg>();
  out->width = img.width;
  out->height = img.height;
  out->avg_color = img.avg_color;
  // The result holds BC7 data only, with its pixels and mips left empty. The chain's total size
  // and mip_count both come from bc7_chain_size.
  out->bc7.resize(size_t(bc7_chain_size(img.width, img.height, &out->mip_count)));
  uint32_t w = img.width, h = img.height;
  const uint32_t* level = img.pixels.data();
  const uint32_t* next = chain->data();
  size_t offset = 0;
  for (uint32_t i = 0; i < out->mip_count; i++) {
    // Each level's blocks follow the previous level's at offset. Level 0 reads the base pixels,
    // and later levels walk the CPU chain in the order tex_build_mips laid it out.
    bc7_encode_image(level, w, h, out->bc7.data() + offset);
    offset += size_t(bc7_level_size(w, h));
    w = w > 1 ? w >> 1 : 1;
    h = h > 1 ? h >> 1 : 1;
    level = next;
    next += size_t(w) * h;
  }
  return out;
}

void scale2x_pass(const uint32_t* src, uint32_t w, uint32_t h, uint32_t* dst) {
  const size_t ow = size_t(w) * 2;
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      const uint32_t p = src[size_t(y) * w + x];
      // a, d, c and b are the pixels above, below, left and right; at an edge the missing
      // neighbour is the pixel itself.
      const uint32_t a = y > 0 ? src[size_t(y - 1) * w + x] : p;
      const uint32_t d = y + 1 < h ? src[size_t(y + 1) * w + x] : p;
      const uint32_t c = x > 0 ? src[size_t(y) * w + x - 1] : p;
      const uint32_t b = x + 1 < w ? src[size_t(y) * w + x + 1] : p;
      uint32_t e0 = p, e1 = p, e2 = p, e3 = p;
      // Corners change only when both the vertical pair and the horizontal pair differ. A corner
      // then takes its two adjacent neighbours' colour if they match, which smooths diagonal edges
      // without mixing colours.
      if (a != d && c != b) {
        e0 = c == a ? c : p;
        e1 = a == b ? b : p;
        e2 = c == d ? c : p;
        e3 = d == b ? b : p;
      }
      // dst is 2w wide; each source pixel fills the 2 x 2 block at row 2y, column 2x.
      uint32_t* o = dst + size_t(2 * y) * ow + 2 * x;
      o[0] = e0;
      o[1] = e1;
      o[ow] = e2;
      o[ow + 1] = e3;
    }
  }
}

std::shared_ptr<TexReplImg> tex_scale_image(const uint32_t* pixels, uint32_t width, uint32_t height, int factor) {
  auto out = std::make_shared<TexReplImg>();
  out->width = width;
  out->height = height;
  out->pixels.assign(pixels, pixels + size_t(width) * height);
  if (factor < 2) return out;
  // The first pass always runs, and after that f halves until f >> 1 is 1. Factor 4 runs a pass at
  // f = 4 and another at f = 2, giving 4x; factor 3 runs only one pass and gives 2x.
  for (int f = factor, first = 1; first || (f >> 1) != 1; first = 0) {
    if (!first) f >>= 1;
    std::vector<uint32_t> next(out->pixels.size() * 4);
    scale2x_pass(out->pixels.data(), out->width, out->height, next.data());
    out->pixels.swap(next);
    out->width *= 2;
    out->height *= 2;
  }
  return out;
}

int64_t tex_colour_distance(uint32_t e, uint32_t t) {
  const double r = channel(e, 0), g = channel(e, 8), b = channel(e, 16);
  const double r2 = channel(t, 0), g2 = channel(t, 8), b2 = channel(t, 16);
  // Adding 1 to each sum keeps black from dividing by zero. Chromaticity differences are weighted
  // by 1000000 and brightness by 1000: 0x404040 against 0x808080 gives about 2 from colour and 63
  // from brightness, 65 in all.
  const double s = r + g + b + 1, s2 = r2 + g2 + b2 + 1;
  const double dr = r / s - r2 / s2, dg = g / s - g2 / s2, db = b / s - b2 / s2, dl = (s - s2) / 765;
  return int64_t((dr * dr + dg * dg + db * db) * 1000000 + dl * dl * 1000);
}

bool tex_load_image(const std::wstring& path, TexReplImg* img, bool* compress_later) {
  *compress_later = false;
  std::wstring cache;
  // A BC7 cache hit is returned as stored, with no PNG decoding, average or mips done here.
  if (g_tex_disk.bc7_on.load() && g_tex_io.cache_name(path, &cache) && g_tex_io.bc7_read(cache, img)) return true;
  TexReplImg loaded;
  if (!g_tex_io.png_load(path, &loaded.width, &loaded.height, &loaded.pixels)) return false;
  loaded.avg_color = tex_average_color(loaded.pixels.data(), loaded.pixels.size());
  tex_mips(&loaded);
  *compress_later = g_tex_disk.bc7_on.load() && tex_bc7_size_ok(loaded.width, loaded.height);
  *img = std::move(loaded);
  return true;
}

bool tex_choose_by_colour(const std::vector<std::wstring>& candidates, uint32_t target, TexChoice* out) {
  if (candidates.empty()) return false;
  std::vector<std::shared_ptr<TexReplImg>> loaded(candidates.size());
  std::vector<bool> later(candidates.size(), false);
  size_t best = 0;
  int64_t best_distance = 0;
  bool any = false;
  for (size_t i = 0; i < candidates.size(); i++) {
    uint32_t colour = 0xFFFFFFFF;
    bool cached = false;
    {
      std::lock_guard<std::mutex> lock(g_tex_colour_lock);
      auto it = g_tex_colour_cache.find(candidates[i]);
      if (it != g_tex_colour_cache.end()) {
        colour = it->second;
        cached = true;
      }
    }
    if (!cached) {
      bool l = false;
      loaded[i] = load_candidate(candidates[i], &l);
      later[i] = l;
      if (loaded[i]) colour = loaded[i]->avg_color;
      std::lock_guard<std::mutex> lock(g_tex_colour_lock);
      // A failed load is stored as 0xFFFFFFFF too, so later calls skip that candidate without
      // loading it again.
      g_tex_colour_cache[candidates[i]] = colour;
    }
    // Candidates with no opaque colour, and every candidate when the target has none, are not
    // compared. If none is compared, best stays 0 and the first candidate is used.
    if (colour == 0xFFFFFFFF || target == 0xFFFFFFFF) continue;
    const int64_t d = tex_colour_distance(colour, target);
    // The strict less-than keeps the earlier candidate on a tie.
    if (!any || d < best_distance) {
      best = i;
      best_distance = d;
      any = true;
    }
  }
  // The best colour may have come from the cache, in which case its image is loaded only now.
  if (!loaded[best]) {
    bool l = false;
    loaded[best] = load_candidate(candidates[best], &l);
    later[best] = l;
    if (!loaded[best]) return false;
  }
  out->image = loaded[best];
  out->path = candidates[best];
  out->compress_later = later[best];
  return true;
}
