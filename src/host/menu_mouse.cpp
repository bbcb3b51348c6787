/*
 * Detects a vertical menu list on each shown frame and steers its selection with the mouse. The
 * draw watchers report sprites and primitive boxes per framebuffer, and mouse_frame_end moves that
 * frame's record into g_current. It then runs the bar path: rows of adjacent sprites forming equal
 * bars, with the selected bar told apart by a hash of its look. When the bar path finds nothing,
 * the text path runs instead: evenly spaced text lines, with the highlight found as a group of
 * touching sprites. mouse_target_burst uses the result each poll. Pointing at a bar makes it the
 * target; bursts of d-pad presses move the selection there, and a click that reaches it presses
 * Cross. The learned looks persist across frames until menu_mouse_forget.
 */
#include "host/menu_mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>

#include "ge/draw_watchers.h"
#include "host/input.h"
#include "runtime/dispatch.h"

// Top to bottom: the bar path sorts by y0, and the text path builds its bars downward.
std::vector<MenuBar> g_menu_bars;
int g_menu_sel = -1;
// Optional hook that sees every sprite after its corners are ordered and before the off-screen
// filter.
void (*g_menu_sprite_seen)(const MenuSprite& s) = nullptr;
// Look hashes learned across frames: looks seen on a lone highlighted bar, and looks shared by
// several bars.
std::set<u64> g_looks_selected, g_looks_unselected;

namespace {

constexpr u32 kCross = 0x4000, kUp = 0x10, kDown = 0x40, kLeft = 0x80, kRight = 0x20;
// The FNV-1a 64-bit offset basis and prime; look_of xors each value in and then multiplies.
constexpr u64 kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
// Records are keyed by bits 4 to 20 of the framebuffer address: 0x04088000 and 0x00088000 share
// the key 0x088000.
constexpr u32 kFbKeyMask = 0x1FFFF0;
// A click stays armed for 120 frames. A new burst waits 12 frames after the last one ends. A
// confirm blocks further action for 10 frames.
constexpr u64 kConfirmFrames = 120, kRetryFrames = 12, kCoolDownFrames = 10;
// attempts is checked before each burst and incremented inside it, so at most six bursts are sent
// toward one target.
constexpr int kMaxAttempts = 5;

std::unordered_map<u32, MenuRecord> g_records;
MenuRecord g_current;
// Counts frame ends.
u64 g_shown = 0;

// Read once on first use. HM_MOUSE_PERIOD is clamped to 2..1000, so "1" or a non-number gives 2;
// unset keeps 4.
struct Settings {
  bool read = false;
  u64 period = 4;
  bool trace = false;
};
Settings g_settings;

const Settings& settings() {
  if (!g_settings.read) {
    g_settings.read = true;
    if (const char* p = getenv("HM_MOUSE_PERIOD")) {
      long v = atol(p);
      g_settings.period = v < 2 ? 2 : v > 1000 ? 1000 : (u64)v;
    }
    g_settings.trace = getenv("HM_MOUSE_TRACE") != nullptr;
  }
  return g_settings;
}

// A burst presses one button presses times, one period each, held for the first half. With period
// 4, start 100 and 3 presses, the button is down at 100, 101, 104, 105, 108 and 109, and the burst
// ends at 112.
struct Burst {
  u32 button = 0;
  u64 start = 0;
  u64 presses = 0;  // 0: none
};
// The target is kept as a bar's corner rather than an index, because the list is rebuilt each
// frame. prev_sel starts at -2 so the first comparison always counts as a change. stable counts
// polls whose selection repeated the previous one.
struct Pointer {
  int last_x = -1, last_y = -1;
  int tx = -1, ty = -1;  // target bar's corner, -1 none
  bool armed = false;
  u64 arm_deadline = 0;
  Burst burst;
  u64 last_burst_end = 0;
  int attempts = 0;
  u64 cross_hold_end = 0, cooldown_end = 0;
  int prev_sel = -2;
  int stable = 0;
};
Pointer g_ptr;
std::string g_last_trace;

// A position from the front end as a whole pixel; NaN and far values stay far off screen.
s32 to_pixel(float f) {
  if (std::isnan(f)) return -100000;
  if (f < -100000.0f) return -100000;
  if (f > 100000.0f) return 100000;
  return (s32)f;
}

// Creates an empty record for a new key.
MenuRecord& record_for(u32 fb) { return g_records[fb & kFbKeyMask]; }

// --- bar path ---

struct Run {
  s32 x0, y0, x1, y1;
  int count;
  s32 widest;
};

// The sprites of each row (y0, y1) in draw order, so a bar's look reads only its row.
using RowIndex = std::map<std::pair<s32, s32>, std::vector<size_t>>;

// Hashes the texture and quantised UVs of each sprite in the bar's row that lies within the bar
// horizontally, in draw order. last_draw becomes the index of the last such sprite. A row with no
// sprites yields the basis unchanged.
u64 look_of(const std::vector<MenuSprite>& sprites, const RowIndex& rows, MenuBar* bar) {
  u64 h = kFnvBasis;
  auto row = rows.find({bar->y0, bar->y1});
  if (row == rows.end()) return h;
  for (size_t i : row->second) {
    const MenuSprite& s = sprites[i];
    if (s.x0 < bar->x0 || s.x1 > bar->x1) continue;
    h = (h ^ s.tex) * kFnvPrime;
    for (float c : {s.ua, s.va, s.ub, s.vb}) h = (h ^ menu_coord_bits(c)) * kFnvPrime;
    bar->last_draw = i;
  }
  return h;
}

// Example: on row 50..70, sprites 100..140, 140..200 and 201..230 chain together, since each gap
// is at most 1. The run spans 100..230 with count 3, widest 60 and width 130, so it becomes a bar.
std::vector<MenuBar> bar_candidates(const std::vector<MenuSprite>& sprites) {
  std::vector<MenuSprite> kept;
  std::set<std::tuple<s32, s32, s32, s32>> rects;
  RowIndex rows;
  for (size_t i = 0; i < sprites.size(); i++) {
    const MenuSprite& s = sprites[i];
    // Rows index every sprite, including the ones the size filter below drops, so a bar's look
    // also covers its thinner decorations.
    rows[{s.y0, s.y1}].push_back(i);
    const s32 h = s.y1 - s.y0, w = s.x1 - s.x0;
    // Only sprites 14 to 48 pixels tall and at least 2 wide can start or extend a bar; a repeated
    // rectangle is kept once.
    if (h < 14 || h > 48 || w < 2) continue;
    if (rects.insert({s.x0, s.y0, s.x1, s.y1}).second) kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const MenuSprite& a, const MenuSprite& b) {
    return std::tie(a.y0, a.y1, a.x0) < std::tie(b.y0, b.y1, b.x0);
  });
  std::vector<MenuBar> out;
  auto close_run = [&](const Run& r) {
    // A bar needs at least 3 sprites, one of them at least 40 wide, and a total width of at least
    // 80.
    if (r.count >= 3 && r.widest >= 40 && r.x1 - r.x0 >= 80) {
      MenuBar bar = {r.x0, r.y0, r.x1, r.y1, 0, 0};
      bar.look = look_of(sprites, rows, &bar);
      out.push_back(bar);
    }
  };
  Run run = {};
  for (size_t i = 0; i < kept.size(); i++) {
    const MenuSprite& s = kept[i];
    const bool continues = i > 0 && s.y0 == run.y0 && s.y1 == run.y1 && std::abs(s.x0 - run.x1) <= 1;
    if (continues) {
      run.x1 = s.x1;
      run.count++;
      run.widest = std::max(run.widest, s.x1 - s.x0);
      continue;
    }
    if (i > 0) close_run(run);
    run = {s.x0, s.y0, s.x1, s.y1, 1, s.x1 - s.x0};
  }
  // Closes the last open run, which the loop leaves pending.
  if (!kept.empty()) close_run(run);
  return out;
}

// Any look shared by several bars is learned as unselected. With exactly two looks over more than
// two bars, a look used once is the highlight and is learned as selected. Otherwise the one bar
// with a known selected look wins, or else the one bar whose look is not known as unselected.
// Example: 5 bars, 4 with look A and 1 with look B, gives B's index.
int bar_highlight(const std::vector<MenuBar>& bars) {
  std::map<u64, int> counts;
  for (const MenuBar& b : bars) counts[b.look]++;
  for (const auto& [look, n] : counts)
    if (n > 1) g_looks_unselected.insert(look);
  // Returns -1 when no bar or more than one bar passes.
  auto only_bar = [&](auto pred) {
    int found = -1;
    for (size_t i = 0; i < bars.size(); i++)
      if (pred(bars[i].look)) {
        if (found >= 0) return -1;
        found = (int)i;
      }
    return found;
  };
  // All bars look the same, so no highlight can be told apart.
  if (counts.size() == 1) return -1;
  if (counts.size() == 2 && bars.size() > 2) {
    auto rarer = counts.begin();
    if (std::next(rarer)->second < rarer->second) rarer = std::next(rarer);
    if (rarer->second != 1) return -1;
    const u64 look = rarer->first;
    g_looks_selected.insert(look);
    return only_bar([&](u64 l) { return l == look; });
  }
  int sel = only_bar([](u64 l) { return g_looks_selected.count(l) != 0; });
  if (sel >= 0) return sel;
  sel = only_bar([](u64 l) { return g_looks_unselected.count(l) == 0; });
  if (sel >= 0) g_looks_selected.insert(bars[sel].look);
  return sel;
}

// --- text-line path ---

struct Span {
  s32 top, bottom;
};

// Keeps boxes 8 to 40 tall. A box whose top-left corner lies within 2 px of a kept one grows that
// one into their union; only the first match merges.
std::vector<MenuBox> text_lines(const std::vector<MenuBox>& boxes) {
  std::vector<MenuBox> kept;
  for (const MenuBox& b : boxes) {
    const s32 h = b.y1 - b.y0;
    if (h < 8 || h > 40) continue;
    bool merged = false;
    for (MenuBox& k : kept)
      if (std::abs(k.x0 - b.x0) <= 2 && std::abs(k.y0 - b.y0) <= 2) {
        k = {std::min(k.x0, b.x0), std::min(k.y0, b.y0), std::max(k.x1, b.x1), std::max(k.y1, b.y1)};
        merged = true;
        break;
      }
    if (!merged) kept.push_back(b);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const MenuBox& a, const MenuBox& b) { return a.y0 < b.y0; });
  return kept;
}

// From each start line, lines whose left edge is within 2 px of the start's join the chain. The
// first gap must lie between the start's height and 60; later gaps must stay within 1 of it, and
// lines that fail are skipped. Example: tops 40, 60, 80 and 101 at height 14 give step 20, and 21
// still joins, so the chain has 4 lines. The earliest start wins ties.
std::vector<MenuBox> longest_chain(const std::vector<MenuBox>& lines) {
  std::vector<MenuBox> best;
  for (size_t s = 0; s < lines.size(); s++) {
    std::vector<MenuBox> chain = {lines[s]};
    const s32 start_h = lines[s].y1 - lines[s].y0;
    s32 step = -1;
    for (size_t k = s + 1; k < lines.size(); k++) {
      if (std::abs(lines[k].x0 - lines[s].x0) > 2) continue;
      const s32 d = lines[k].y0 - chain.back().y0;
      const bool joins = step < 0 ? d >= start_h && d < 61 : std::abs(d - step) <= 1;
      if (!joins) continue;
      if (step < 0) step = d;
      chain.push_back(lines[k]);
    }
    if (chain.size() > best.size()) best = chain;
  }
  return best;
}

// Path halving: each visited node is pointed at its grandparent, shortening later searches.
int find_root(std::vector<int>& parent, int x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

bool sprites_touch(const MenuSprite& a, const MenuSprite& b) {
  if (a.tex != b.tex || a.color != b.color) return false;
  const s32 gap_x = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
  const s32 gap_y = std::max(a.y0, b.y0) - std::min(a.y1, b.y1);
  return gap_x <= 1 && gap_y <= 1;
}

// A grid of 32 x 16 pixel cells over the screen and one cell beyond each edge.
constexpr int kCellW = 32, kCellH = 16, kCellsX = 480 / kCellW + 2, kCellsY = 272 / kCellH + 2;
// Far coordinates clamp into the edge cells: x -32 gives 0, 0 gives 1 and 511 gives 16, the last
// of 17 columns.
int cell_x(s32 x) { return (std::clamp(x, -kCellW, 480 + kCellW - 1) + kCellW) / kCellW; }
int cell_y(s32 y) { return (std::clamp(y, -kCellH, 272 + kCellH - 1) + kCellH) / kCellH; }

// The cells a sprite may touch another one in (its rectangle grown by one pixel).
template <class F>
void for_cells(const MenuSprite& s, F f) {
  for (int cy = cell_y(s.y0 - 1); cy <= cell_y(s.y1 + 1); cy++)
    for (int cx = cell_x(s.x0 - 1); cx <= cell_x(s.x1 + 1); cx++) f(cy * kCellsX + cx);
}

// Joins the touching sprites of one texture and colour (indices ascending) in (i, j) order.
void join_group(const std::vector<MenuSprite>& sprites, const std::vector<int>& group, std::vector<int>& parent,
                std::vector<std::vector<int>>& cells, std::vector<int>& seen) {
  // The grid is reused for each group, so it is emptied first.
  for (auto& c : cells) c.clear();
  // Group indices ascend, so each cell list ascends too; upper_bound below depends on that order.
  for (int i : group) for_cells(sprites[i], [&](int c) { cells[c].push_back(i); });
  std::vector<int> cand;
  for (int i : group) {
    cand.clear();
    for_cells(sprites[i], [&](int c) {
      // Only later sprites are candidates. seen[j] == i stops j from being added twice when it
      // shares several cells with i.
      for (auto it = std::upper_bound(cells[c].begin(), cells[c].end(), i); it != cells[c].end(); ++it)
        if (seen[*it] != i) {
          seen[*it] = i;
          cand.push_back(*it);
        }
    });
    // Candidates are sorted so unions happen in ascending j, as a loop over all pairs would do
    // them.
    std::sort(cand.begin(), cand.end());
    for (int j : cand) {
      if (!sprites_touch(sprites[i], sprites[j])) continue;
      const int ri = find_root(parent, i);
      const int rj = find_root(parent, j);
      if (ri != rj) parent[ri] = rj;
    }
  }
}

}  // namespace

// Scales by 16, truncates to 64 bits and keeps the low 32: 1.5 gives 24 and -0.5 gives 0xFFFFFFF8.
// NaN gives 0. Huge values clamp, becoming 0xFFFFFFFF when positive and 0 when negative.
u32 menu_coord_bits(float c) {
  const double v = (double)c * 16.0;
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return (u32)INT64_MAX;
  if (v <= -9.2e18) return (u32)INT64_MIN;
  return (u32)(u64)(int64_t)v;
}

// Returns one root index per sprite; sprites with equal roots form one group.
std::vector<int> menu_sprite_groups(const std::vector<MenuSprite>& sprites) {
  const int n = (int)sprites.size();
  std::vector<int> parent(n);
  for (int i = 0; i < n; i++) parent[i] = i;
  // Only sprites of one texture and colour join, so each such group forms its
  // own trees: joining group by group, each in (i, j) order, builds the same
  // forest as going through every pair of the whole list.
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  // Sorting by texture, colour and then index makes each group contiguous and ascending.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return std::tie(sprites[a].tex, sprites[a].color, a) < std::tie(sprites[b].tex, sprites[b].color, b);
  });
  std::vector<std::vector<int>> cells(kCellsX * kCellsY);
  // seen needs no reset between groups, because every sprite index belongs to only one group.
  std::vector<int> seen(n, -1), group;
  for (int k = 0; k < n;) {
    group.clear();
    const MenuSprite& first = sprites[order[k]];
    while (k < n && sprites[order[k]].tex == first.tex && sprites[order[k]].color == first.color)
      group.push_back(order[k++]);
    join_group(sprites, group, parent, cells, seen);
  }
  // Flattens the trees so each entry holds its root directly.
  for (int i = 0; i < n; i++) parent[i] = find_root(parent, i);
  return parent;
}

bool menu_bar_path(const std::vector<MenuSprite>& sprites, std::vector<MenuBar>* bars, int* sel) {
  std::map<std::tuple<s32, s32, s32>, std::vector<MenuBar>> columns;
  // A column is a set of bars with equal width, height and left edge.
  for (const MenuBar& b : bar_candidates(sprites)) columns[{b.x1 - b.x0, b.y1 - b.y0, b.x0}].push_back(b);
  const std::vector<MenuBar>* best = nullptr;
  u64 best_draw = 0;
  for (const auto& [key, col] : columns) {
    if (col.size() < 2) continue;
    u64 draw = 0;
    for (const MenuBar& b : col) draw = std::max(draw, b.last_draw);
    // The column with at least 2 bars and the latest drawn sprite wins; a tie keeps the first
    // column in key order.
    if (!best || draw > best_draw) {
      best = &col;
      best_draw = draw;
    }
  }
  if (!best) return false;
  *bars = *best;
  std::stable_sort(bars->begin(), bars->end(), [](const MenuBar& a, const MenuBar& b) { return a.y0 < b.y0; });
  *sel = bar_highlight(*bars);
  return true;
}

bool menu_text_path(const std::vector<MenuSprite>& sprites, const std::vector<MenuBox>& boxes,
                    std::vector<MenuBar>* bars, int* sel) {
  // Needs at least 3 evenly spaced lines; otherwise no list is reported.
  const std::vector<MenuBox> chain = longest_chain(text_lines(boxes));
  if (chain.size() < 3) return false;
  s32 left = chain[0].x0, right = chain[0].x1;
  for (const MenuBox& b : chain) {
    left = std::min(left, b.x0);
    right = std::max(right, b.x1);
  }
  const s32 step = chain[1].y0 - chain[0].y0;
  // Highlight candidates: groups of touching sprites of one texture and colour.
  const std::vector<int> root = menu_sprite_groups(sprites);
  const size_t n = sprites.size();
  std::vector<MenuBox> box(n);
  std::vector<int> count(n, 0);
  for (size_t k = 0; k < n; k++) {
    const MenuSprite& s = sprites[k];
    MenuBox& g = box[root[k]];
    // Bounding boxes are indexed by root, and the first sprite of a group sets its box.
    g = count[root[k]]++ == 0 ? MenuBox{s.x0, s.y0, s.x1, s.y1}
                               : MenuBox{std::min(g.x0, s.x0), std::min(g.y0, s.y0), std::max(g.x1, s.x1),
                                         std::max(g.y1, s.y1)};
  }
  std::vector<Span> spans;
  s32 last_right = -1;
  bool any = false;
  for (size_t r = 0; r < n; r++) {
    if (count[r] <= 3) continue;
    const MenuBox& g = box[r];
    const s32 h = g.y1 - g.y0, w = g.x1 - g.x0;
    // A highlight candidate has more than 3 sprites, is 14 to step+8 tall and 40 to 420 wide, and
    // starts no more than 2 px right of the text's left edge while reaching it.
    if (h <= 13 || h > step + 8 || w < 40 || w > 420 || g.x0 > left + 2 || g.x1 < left) continue;
    spans.push_back({g.y0, g.y1});
    last_right = g.x1;
    any = true;
  }
  // The right edge of the last qualifying group, if wider, widens every bar.
  if (any && last_right > right) right = last_right;
  const s32 gap = chain[1].y0 - chain[0].y1;
  // Bars start half the line gap above the first line. Tops 40 and 60 at height 14 give gap 6, so
  // the bars are 37..57, 57..77 and so on.
  s32 top = chain[0].y0 - gap / 2;
  bars->clear();
  for (size_t k = 0; k < chain.size(); k++, top += step)
    bars->push_back({std::max(0, left - 6), top, right + 4, top + step, 0, 0});
  *sel = -1;
  for (size_t k = 0; k < bars->size(); k++) {
    const MenuBar& b = (*bars)[k];
    bool match = false;
    for (const Span& s : spans) {
      const int64_t overlap = (int64_t)std::min(b.y1, s.bottom) - std::max(b.y0, s.top);
      // A bar matches when it covers at least 60% of a span's height: a 16-pixel span needs 10
      // pixels of overlap.
      if (overlap * 10 >= (int64_t)(s.bottom - s.top) * 6) match = true;
    }
    if (!match) continue;
    // A second match leaves no selection.
    if (*sel >= 0) {
      *sel = -1;
      break;
    }
    *sel = (int)k;
  }
  return true;
}

std::string menu_list_text() {
  char part[96];
  snprintf(part, sizeof part, "sel=%d known=%zu:", g_menu_sel, g_looks_selected.size());
  std::string text = part;
  for (const MenuBar& b : g_menu_bars) {
    snprintf(part, sizeof part, " [%d,%d %dx%d %04x]", b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0,
             (unsigned)(b.look & 0xFFFF));
    text += part;
  }
  return text;
}

// --- observers ---

void mouse_observe_sprite(u32 fb, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          u32 tex_addr, u32 color) {
  MenuSprite s = {to_pixel(x0), to_pixel(y0), to_pixel(x1), to_pixel(y1), u0, v0, u1, v1, tex_addr, color};
  // The UVs are swapped with the corners so each coordinate stays with the same edge, and the look
  // hash stays stable.
  if (s.x0 > s.x1) {
    std::swap(s.x0, s.x1);
    std::swap(s.ua, s.ub);
  }
  if (s.y0 > s.y1) {
    std::swap(s.y0, s.y1);
    std::swap(s.va, s.vb);
  }
  if (g_menu_sprite_seen) g_menu_sprite_seen(s);
  // Drops sprites lying off the 480 x 272 screen. Past kMenuMaxSprites, further sprites are
  // ignored.
  if (s.x0 > 479 || s.x1 < 1 || s.y1 < 1 || s.y0 >= 272) return;
  MenuRecord& r = record_for(fb);
  if (r.sprites.size() < kMenuMaxSprites) r.sprites.push_back(s);
}

void mouse_observe_prim(u32 fb, float min_x, float min_y, float max_x, float max_y) {
  const MenuBox b = {to_pixel(min_x), to_pixel(min_y), to_pixel(max_x), to_pixel(max_y)};
  if (b.x1 <= 0 || b.y1 <= 0 || b.x0 >= 480 || b.y0 >= 272) return;
  MenuRecord& r = record_for(fb);
  if (r.boxes.size() < kMenuMaxBoxes) r.boxes.push_back(b);
}

void mouse_frame_end(u32 fb) {
  g_shown++;
  MenuRecord& r = record_for(fb);
  // The record for this framebuffer is swapped out and cleared, so the next frame drawn to it
  // starts empty.
  g_current.sprites.swap(r.sprites);
  g_current.boxes.swap(r.boxes);
  r.sprites.clear();
  r.boxes.clear();
  g_menu_bars.clear();
  g_menu_sel = -1;
  // The text path runs only when the bar path found no column.
  if (!menu_bar_path(g_current.sprites, &g_menu_bars, &g_menu_sel))
    menu_text_path(g_current.sprites, g_current.boxes, &g_menu_bars, &g_menu_sel);
  if (settings().trace) {
    std::string text = menu_list_text();
    // Traces only when the list text changes.
    if (text != g_last_trace) {
      fprintf(stderr, "[mouse] lista: %s\n", text.c_str());
      g_last_trace = text;
    }
  }
}

// Looks up without creating a record; a missing key gives the static empty one.
const MenuRecord& menu_record(u32 fb) {
  static const MenuRecord empty;
  auto it = g_records.find(fb & kFbKeyMask);
  return it == g_records.end() ? empty : it->second;
}

u64 menu_frames_shown() { return g_shown; }

// --- pointer ---

namespace {

void forget_target() {
  g_ptr.tx = g_ptr.ty = -1;
}

// Bars are half-open ranges, so adjoining text bars never both contain a point; if bars do
// overlap, the last one wins.
int bar_at(int x, int y) {
  int found = -1;
  for (size_t i = 0; i < g_menu_bars.size(); i++) {
    const MenuBar& b = g_menu_bars[i];
    if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) found = (int)i;
  }
  return found;
}

// Returns -1 once the list no longer has a bar at the target's corner.
int target_index() {
  for (size_t i = 0; i < g_menu_bars.size(); i++)
    if (g_menu_bars[i].x0 == g_ptr.tx && g_menu_bars[i].y0 == g_ptr.ty) return (int)i;
  return -1;
}

// The caller ensures g_menu_sel >= 0. The direction depends on the rows: the same row gives left
// or right, otherwise up or down. The press count is the index distance, so selection 1 and target
// 4 give 3 Down presses.
u32 burst_toward(u64 f, int target) {
  const MenuBar& t = g_menu_bars[target];
  const MenuBar& s = g_menu_bars[g_menu_sel];
  const u32 button = t.y0 == s.y0 ? (t.x0 > s.x0 ? kRight : kLeft) : (t.y0 > s.y0 ? kDown : kUp);
  const int presses = std::abs(target - g_menu_sel);
  g_ptr.burst = {button, f, (u64)presses};
  g_ptr.attempts++;
  if (settings().trace)
    fprintf(stderr, "[mouse] quadro %llu: selecionada %d -> alvo %d, rajada de %d (%02x)\n", (unsigned long long)f,
            g_menu_sel, target, presses, button);
  return button;
}

}  // namespace

// Returns button bits for this poll. *took is set only while the button is held over a bar and a
// selection is known.
u32 mouse_target_burst(u64 f, bool in_picture, int x, int y, bool new_press, bool held, u32 dpad, bool* took) {
  const u64 period = settings().period;
  *took = false;
  const bool moved = in_picture && (x != g_ptr.last_x || y != g_ptr.last_y);
  if (in_picture) {
    g_ptr.last_x = x;
    g_ptr.last_y = y;
  }
  // The Cross hold and a running burst are computed before any early return, so they finish even
  // if the list vanishes or the player uses the d-pad.
  u32 result = f < g_ptr.cross_hold_end ? kCross : 0;
  const Burst& b = g_ptr.burst;
  if (b.presses > 0 && f >= b.start && f < b.start + b.presses * period && (f - b.start) % period < period / 2)
    result |= b.button;
  auto give_up = [&] {
    forget_target();
    g_ptr.armed = false;
    return result;
  };
  if (g_menu_bars.empty()) return give_up();
  // Counted only while a list exists; any change of selection resets it to 0.
  g_ptr.stable = g_menu_sel == g_ptr.prev_sel ? g_ptr.stable + 1 : 0;
  g_ptr.prev_sel = g_menu_sel;
  // A d-pad press by the player drops the target and the armed click.
  if (dpad != 0) return give_up();
  if (in_picture) {
    const int hit = bar_at(x, y);
    // The target changes only when the pointer moves or is clicked over a bar. A fresh target
    // resets attempts and any burst, and a click also arms a confirm for kConfirmFrames.
    if (moved || new_press) {
      if (hit >= 0) {
        g_ptr.tx = g_menu_bars[hit].x0;
        g_ptr.ty = g_menu_bars[hit].y0;
        g_ptr.attempts = 0;
        g_ptr.burst = Burst{};
        if (new_press) {
          g_ptr.armed = true;
          g_ptr.arm_deadline = f + kConfirmFrames;
        }
        *took = held && g_menu_sel >= 0;
      }
    } else {
      *took = held && g_menu_sel >= 0 && hit >= 0;
    }
  }
  // An armed click that has not reached its bar within 120 frames expires.
  if (g_ptr.armed && g_ptr.arm_deadline < f) g_ptr.armed = false;
  const int target = target_index();
  if (target < 0) {
    g_ptr.armed = false;
    return result;
  }
  // Nothing new starts until the current burst ends; its end marks the start of the retry gap.
  if (g_ptr.burst.presses > 0) {
    const u64 end = g_ptr.burst.start + g_ptr.burst.presses * period;
    if (f < end) return result;
    g_ptr.last_burst_end = end;
    g_ptr.burst = Burst{};
  }
  // Waits for a known selection, 2 frames after the Cross hold, the cooldown, and a selection
  // unchanged over at least two successive polls.
  if (g_menu_sel < 0 || f < g_ptr.cross_hold_end + 2 || f < g_ptr.cooldown_end || g_ptr.stable <= 1) return result;
  // Once reached, an armed click presses Cross for 3 frames and starts a 10-frame cooldown. The
  // target is dropped either way, so resting on a bar does not re-steer.
  if (target == g_menu_sel) {
    if (g_ptr.armed) {
      g_ptr.armed = false;
      g_ptr.cross_hold_end = f + 3;
      g_ptr.cooldown_end = f + kCoolDownFrames;
      if (settings().trace) fprintf(stderr, "[mouse] confirma barra %d\n", target);
      result |= kCross;
    }
    forget_target();
    return result;
  }
  // If the selection did not land on the target, another burst follows 12 frames after the last
  // one ends.
  if (f < g_ptr.last_burst_end + kRetryFrames) return result;
  if (g_ptr.attempts > kMaxAttempts) return give_up();
  return result | burst_toward(f, target);
}

// Also drops the settings, so the environment is read again on next use.
void menu_mouse_forget() {
  g_records.clear();
  g_current = MenuRecord{};
  g_shown = 0;
  g_menu_bars.clear();
  g_menu_sel = -1;
  g_looks_selected.clear();
  g_looks_unselected.clear();
  g_ptr = Pointer{};
  g_settings = Settings{};
  g_last_trace.clear();
}

// The engine reports the game's menu sprites and shown frames from the start.
static void watch_game_menus() {
  // Menu sprites are reported only while mouse_menus_enabled returns true.
  g_draw_watchers.menus_watched = mouse_menus_enabled;
  g_draw_watchers.menu_sprite = mouse_observe_sprite;
  g_draw_watchers.menu_box = mouse_observe_prim;
  g_draw_watchers.menu_frame_end = mouse_frame_end;
}
HM_STARTUP(watch_game_menus);
