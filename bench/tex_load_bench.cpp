// A 1024 x 1024 replacement texture loaded the two ways a texture worker or a
// request can: from its PNG (decode, average colour, CPU mips) and from its BC7
// cache file. Goal: the cache read at least 10 times faster. Run under Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "runtime/host_helpers.h"
#include "textures/bc7_cache.h"
#include "textures/image_io.h"
#include "textures/tex_image_ops.h"
#include "textures/bc7_test_images.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds per call, repeating for about a second after one warm-up call.
template <class F>
double ms_per_call(F call) {
  call();
  int n = 0;
  auto t0 = Clock::now();
  double s = 0;
  do {
    call();
    n++;
    s = std::chrono::duration<double>(Clock::now() - t0).count();
  } while (s < 1.0);
  return s * 1000.0 / n;
}

}  // namespace

int main() {
  const std::string png = "tex_load_bench.png";
  const std::wstring cache = L"tex_load_bench.bc7";
  g_tex_disk.folder = L".";
  TestImage pic = photo_like_image(1024, 1024);
  if (!wic_save_png(png, pic.width, pic.height, pic.pixels.data())) {
    std::fprintf(stderr, "could not write the PNG\n");
    return 1;
  }
  TexReplImg src;
  src.width = pic.width;
  src.height = pic.height;
  src.pixels = pic.pixels;
  src.avg_color = tex_average_color(src.pixels.data(), src.pixels.size());
  bc7_file_write(cache, *tex_compress_bc7(src));

  bool ok = true;
  const double png_ms = ms_per_call([&] {
    TexReplImg img;
    ok = ok && wic_load_rgba(png, &img.width, &img.height, &img.pixels);
    img.avg_color = tex_average_color(img.pixels.data(), img.pixels.size());
    tex_build_mips(&img);
  });
  const double bc7_ms = ms_per_call([&] {
    TexReplImg img;
    ok = ok && bc7_file_read(cache, &img);
  });
  std::remove(png.c_str());
  DeleteFileW(cache.c_str());
  if (!ok) {
    std::fprintf(stderr, "a load failed\n");
    return 1;
  }
  std::printf("1024x1024 replacement: PNG + mips %.2f ms, BC7 cache file %.2f ms, ratio %.1fx (goal 10x)\n",
              png_ms, bc7_ms, png_ms / bc7_ms);
  return 0;
}
