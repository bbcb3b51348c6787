// The menu mouse's text-line grouping on a frame full of glyph sprites (the
// record's cap of 6000): the bucketed grouping beside the plain comparison of
// every pair, measured in the same run; the ratio is what counts.
// Usage: menu_bench[.exe] (no thread counts: run it directly).
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "host/menu_mouse.h"
#include "support/pairwise_groups.h"

namespace {

using Clock = std::chrono::steady_clock;

// Text in rows of 12-pixel glyphs in two fonts and three colours, as a dialogue-heavy screen draws it.
std::vector<MenuSprite> glyph_frame() {
  std::mt19937 rng(7);
  std::vector<MenuSprite> s;
  while (s.size() < kMenuMaxSprites) {
    const int x = (int)(rng() % 470), y = (int)(rng() % 260);
    s.push_back({x, y, x + 10, y + 12, 0, 0, 10, 12, 0x09000000u + (u32)(rng() % 2) * 0x1000, (u32)(rng() % 3)});
  }
  return s;
}

template <class F>
double ms_per_call(F f, int calls) {
  const auto t0 = Clock::now();
  size_t sink = 0;
  for (int i = 0; i < calls; i++) sink += f().size();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / calls;
  if (sink == 0) printf("!");
  return ms;
}

}  // namespace

int main() {
  const std::vector<MenuSprite> frame = glyph_frame();
  if (menu_sprite_groups(frame) != pairwise_groups(frame)) {
    printf("menu_bench: the two groupings differ\n");
    return 1;
  }
  const double bucketed = ms_per_call([&] { return menu_sprite_groups(frame); }, 20);
  const double plain = ms_per_call([&] { return pairwise_groups(frame); }, 3);
  printf("menu_bench: %zu sprites: bucketed %.2f ms, every pair %.2f ms, ratio %.1fx\n", frame.size(), bucketed, plain,
         plain / bucketed);
  return 0;
}
