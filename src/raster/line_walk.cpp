// Lines of up to 2^20 steps are walked in float, in the rounding the pictures
// were made with. A longer line (an end near the eye, or far off the screen) is
// walked from where it enters the scissor, widened by a pixel, to where it
// leaves it: an integer count of about the scissor's size, whatever the length.
#include "raster/line_walk.h"

#include <cmath>

#include "raster/raster_internal.h"

namespace {

constexpr double kMaxFloatSteps = 1 << 20;

bool inside(const ScissorRect& s, int x, int y) { return x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2; }

// Where along a line p + d t (t in [0, 1]) it lies within [lo, hi] on one axis.
struct Crossing {
  double t0 = 0, t1 = 1;
  int entry_axis = -1, exit_axis = -1;  // the axis whose bound set t0, t1; -1: the line's own end
  double entry_bound = 0, exit_bound = 0;
};

void narrow(Crossing& c, int axis, double p, double d, double lo, double hi) {
  if (d == 0) {
    if (!(p >= lo && p <= hi)) c.t1 = -1;
    return;
  }
  const double at_lo = (lo - p) / d, at_hi = (hi - p) / d;
  const double enter = d > 0 ? at_lo : at_hi, leave = d > 0 ? at_hi : at_lo;
  if (enter > c.t0) {
    c.t0 = enter;
    c.entry_axis = axis;
    c.entry_bound = d > 0 ? lo : hi;
  }
  if (leave < c.t1) {
    c.t1 = leave;
    c.exit_axis = axis;
    c.exit_bound = d > 0 ? hi : lo;
  }
}

// The scissor widened by a pixel on each side, so that rounding at its edges
// loses no step that lands inside.
Crossing crossing(const RasterVertex& a, double dx, double dy, const ScissorRect& sc) {
  Crossing c;
  narrow(c, 0, a.x, dx, sc.x1 - 1.0, sc.x2 + 2.0);
  narrow(c, 1, a.y, dy, sc.y1 - 1.0, sc.y2 + 2.0);
  return c;
}

void walk_float(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  int n = float_to_int(std::fmax(std::fabs(dx), std::fabs(dy)));
  if (n < 1) n = 1;  // a point draws its one step
  const Crossing c = crossing(a, dx, dy, sc);
  if (!(c.t0 <= c.t1)) return;
  const int first = std::max(0, (int)std::floor(c.t0 * n) - 2), last = std::min(n - 1, (int)std::ceil(c.t1 * n) + 2);
  for (int i = first; i <= last; i++) {
    const float t = (float)i / (float)n;
    const int x = floor_to_int(a.x + dx * t), y = floor_to_int(a.y + dy * t);
    if (inside(sc, x, y)) step(user, x, y, t);
  }
}

// A point of the line on a bound of one axis: that coordinate is the bound itself,
// the other is reached from the line's first end in extended precision. Taken as
// a + d t instead, an end 1e20 away would leave no pixel of precision.
void point_on_bound(const RasterVertex& a, double dx, double dy, int axis, double bound, long double* x,
                    long double* y) {
  if (axis == 0) {
    *x = bound;
    *y = a.y + ((long double)bound - a.x) * ((long double)dy / dx);
  } else if (axis == 1) {
    *y = bound;
    *x = a.x + ((long double)bound - a.y) * ((long double)dx / dy);
  } else {
    *x = a.x;
    *y = a.y;
  }
}

void walk_long(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, double len, LineStepFn step,
               void* user) {
  const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
  const Crossing c = crossing(a, dx, dy, sc);
  if (!(c.t0 <= c.t1)) return;
  long double x0 = 0, y0 = 0, x1 = b.x, y1 = b.y;
  point_on_bound(a, dx, dy, c.entry_axis, c.entry_bound, &x0, &y0);
  if (c.exit_axis >= 0) point_on_bound(a, dx, dy, c.exit_axis, c.exit_bound, &x1, &y1);
  // Each step moves one pixel along the longer axis (len / n, a hair over one).
  const double n = std::floor(len);
  const long double sx = dx / n, sy = dy / n;
  const bool along_x = std::fabs(dx) >= std::fabs(dy);
  // Steps from the first end to the entry: the walk starts at the first whole
  // step after it, keeping the line's own phase, and stops before the last end.
  const long double before = along_x ? (x0 - a.x) / sx : (y0 - a.y) / sy;
  const long double skip = std::ceil(before) - before;
  const long double span = (along_x ? (x1 - x0) / sx : (y1 - y0) / sy) - skip;
  // The widened scissor holds no more steps than this; the bound also stops NaN.
  const long double most = std::max(sc.x2 - sc.x1, sc.y2 - sc.y1) + 4;
  if (!(span > 0)) return;
  const int count = (int)std::ceil(std::fmin(span, most));
  for (int k = 0; k < count; k++) {
    const long double u = skip + k;
    const long double fx = std::floor(x0 + sx * u), fy = std::floor(y0 + sy * u);
    if (fx < sc.x1 || fx > sc.x2 || fy < sc.y1 || fy > sc.y2) continue;
    step(user, (int)fx, (int)fy, (float)(c.t0 + (double)u / n));
  }
}

}  // namespace

void walk_line(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user) {
  if (sc.x2 < sc.x1 || sc.y2 < sc.y1) return;
  const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const double len = std::fmax(std::fabs(dx), std::fabs(dy));
  if (len > kMaxFloatSteps) {
    walk_long(a, b, sc, len, step, user);
  } else {
    walk_float(a, b, sc, step, user);
  }
}
