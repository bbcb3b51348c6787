// The menu mouse's text-line grouping on a frame full of glyph sprites (the
// record's cap of 6000): the bucketed grouping beside the plain comparison of
// every pair, measured in the same run; the ratio is what counts.
// Usage: menu_bench[.exe] (no thread counts: run it directly).
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "host/menu_mouse.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int> pairwise(const std::vector<MenuSprite>& s) {
  const int n = (int)s.size();
  std::vector<int> p(n);
  for (int i = 0; i < n; i++) p[i] = i;
  auto find = [&](int x) {
    while (p[x] != x) {
      p[x] = p[p[x]];
      x = p[x];
    }
    return x;
  };
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      const MenuSprite &a = s[i], &b = s[j];
      if (a.tex != b.tex || a.color != b.color) continue;
      if (std::max(a.x0, b.x0) - std::min(a.x1, b.x1) > 1 || std::max(a.y0, b.y0) - std::min(a.y1, b.y1) > 1)
        continue;
      const int ri = find(i), rj = find(j);
      if (ri != rj) p[ri] = rj;
    }
  for (int i = 0; i < n; i++) p[i] = find(i);
  return p;
}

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
  if (menu_sprite_groups(frame) != pairwise(frame)) {
    printf("menu_bench: the two groupings differ\n");
    return 1;
  }
  const double bucketed = ms_per_call([&] { return menu_sprite_groups(frame); }, 20);
  const double plain = ms_per_call([&] { return pairwise(frame); }, 3);
  printf("menu_bench: %zu sprites: bucketed %.2f ms, every pair %.2f ms, ratio %.1fx\n", frame.size(), bucketed, plain,
         plain / bucketed);
  return 0;
}
