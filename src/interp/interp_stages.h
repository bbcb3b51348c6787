// The three stages of one pairing call and the small geometry they share:
// pairing (interp_pair.cpp), vertex placement (interp_verts.cpp) and drawing
// (interp_draw.cpp).
#pragma once

#include <cmath>
#include <vector>

#include "interp/interp_state.h"

// The pairing tables of one call.
struct PairTables {
  std::vector<s32> partner;    // per new draw: old partner, -1 none
  std::vector<u8> taken;       // per old draw
  std::vector<u8> rule_paired; // per new draw: by the sprite or stacked-piece rule
  std::vector<u16> untouched;  // per new draw: triangles left at their new place
  size_t paired = 0;
};

struct Box {
  float x0, y0, x1, y1;
  float w() const { return x1 - x0; }
  float h() const { return y1 - y0; }
  float cx() const { return (x0 + x1) * 0.5f; }
  float cy() const { return (y0 + y1) * 0.5f; }
};

// Euclidean length; plain square root, hypot's care for huge values is not needed here.
inline float dist2d(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

inline const GpuVertex& first_vertex(const Rec& r, const DrawRecord& d) { return r.verts[d.first]; }
Box draw_box(const Rec& r, const DrawRecord& d);
inline bool sprite_draw(const DrawRecord& d) { return d.count == 6 || d.count == 12; }
inline bool textured(const DrawRecord& d) { return d.ds.tex != 0; }
inline bool target_texture(const DrawRecord& d) { return (d.ds.tex & kTexIsTarget) != 0; }
// Signed area of a triangle and its visibility under a cull word.
float tri_area(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c);
bool tri_visible(const GpuVertex& a, const GpuVertex& b, const GpuVertex& c, s32 cull);

// Stage 2: the middle vertices of the mode (a copy of the new vertices, moved).
void interp_place_vertices(Rec& old_rec, Rec& new_rec, u32 mode, PairTables& pt);
const std::vector<GpuVertex>& interp_middle_vertices(u32 mode);
// Stage 3: every new draw into the output target; adds the call's timings.
void interp_draw_middle(Rec& old_rec, Rec& new_rec, s32 out_target, u32 mode, const PairTables& pt,
                        std::vector<TargetCopy>& temps, double start_us, double stage3_us);
