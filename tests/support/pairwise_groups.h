// The menu mouse's sprite grouping done the plain way: every pair in (i, j)
// order, joined in a union-find. The test compares the bucketed grouping with
// it and the benchmark measures against it.
#pragma once
#include <algorithm>
#include <vector>

#include "host/menu_mouse.h"

inline std::vector<int> pairwise_groups(const std::vector<MenuSprite>& s) {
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
