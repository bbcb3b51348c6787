// BC7 encoder throughput in megapixels per second on a photo-like and a flat
// picture, encoded in strips of tile rows on HM_BC7_THREADS threads (one count per
// process: run it through bench/run_bench.sh), beside the share of blocks that
// went past mode 6 and a plain copy of the same pixels as the machine's reference.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "textures/bc7_encoder.h"
#include "textures/bc7_test_images.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSecondsPerCase = 1.0;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Encodes the picture `runs` times on `threads` threads started once; the threads
// take tile rows of every run in turn from one counter, as texture workers take jobs.
size_t encode_runs(const TestImage& img, unsigned threads, int runs, std::vector<uint8_t>& out) {
  const uint32_t tile_rows = (img.height + 3) / 4, row_bytes = (img.width + 3) / 4 * 16;
  const uint64_t items = uint64_t(tile_rows) * uint64_t(runs);
  std::atomic<uint64_t> next{0};
  std::atomic<size_t> searched{0};
  auto work = [&] {
    for (uint64_t item = next.fetch_add(1); item < items; item = next.fetch_add(1)) {
      uint32_t ty = uint32_t(item % tile_rows);
      uint32_t h = std::min<uint32_t>(4, img.height - ty * 4);
      searched += bc7_encode_image(img.pixels.data() + size_t(ty) * 4 * img.width, img.width, h,
                                   out.data() + size_t(ty) * row_bytes);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
  work();
  for (auto& th : pool) th.join();
  return searched / size_t(runs);
}

void run_case(const TestImage& img, unsigned threads) {
  std::vector<uint8_t> out(bc7_level_size(img.width, img.height));
  const double blocks = double(out.size() / 16);
  // One run on one thread sets how many runs fill about a second on all of them.
  auto w0 = Clock::now();
  size_t searched = encode_runs(img, 1, 1, out);
  const int runs = std::max(1, int(kSecondsPerCase * threads / std::max(seconds_since(w0), 1e-3)));
  auto t0 = Clock::now();
  encode_runs(img, threads, runs, out);
  double mpix = double(img.width) * img.height * runs / seconds_since(t0) / 1e6;

  std::vector<uint32_t> copy(img.pixels.size());
  int copies = 0;
  auto c0 = Clock::now();
  do {
    std::memcpy(copy.data(), img.pixels.data(), copy.size() * 4);
    copies++;
  } while (seconds_since(c0) < 0.2);
  double copy_mpix = double(img.width) * img.height * copies / seconds_since(c0) / 1e6;

  std::printf("bc7 %-6s %ux%u threads=%u: %8.2f Mpixel/s, %5.1f%% blocks past mode 6, "
              "copy %9.0f Mpixel/s (ratio %.2e)\n",
              img.name.c_str(), img.width, img.height, threads, mpix, 100.0 * double(searched) / blocks, copy_mpix,
              mpix / copy_mpix);
}

}  // namespace

int main() {
  const char* env = std::getenv("HM_BC7_THREADS");
  unsigned threads = env ? unsigned(std::max(1, std::atoi(env))) : 1;
  run_case(photo_like_image(1024, 1024), threads);
  run_case(flat_image(1024, 1024), threads);
  return 0;
}
