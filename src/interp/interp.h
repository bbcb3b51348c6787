// Frame interpolation: every GPU render target's draws of the frame being built
// are recorded; the displayed target's recording of one real frame is paired,
// draw by draw, with the one of the real frame before, and the new frame's
// draws are drawn again part of the way back to where they came from. The
// result is an intermediate picture shown between the two real frames.
//
// Everything runs on the emulation thread; the GPU is reached only through the
// back-end wrappers of gpu/gpu.h.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "gpu/gpu.h"

struct Rec;

// One recorded draw: its state (texture word redirected to a frozen copy when
// it sampled another target), where its vertices sit in the recording, the
// texture word as drawn and the cull word (0 none, 1 or 2 = face direction + 1).
struct DrawRecord {
  DrawState ds;
  u32 first;
  u32 count;
  u32 tex_orig;
  s32 cull;
};
static_assert(sizeof(DrawRecord) == 192);

// A GPU target made at a native size and an internal-resolution scale.
struct TargetCopy {
  s32 target, width, height, scale;
};

// A sampled target copied while recording: which target, its draw count then,
// the copy, its size and the sampled target's own recording (may be empty).
struct FreezeRecord {
  s32 src, src_count, copy, width, height;
  std::shared_ptr<Rec> snapshot;
};

// The copies made while recording one Rec. Released by its last owner, the
// copies go back to the pool unless a reset freed every target since.
struct FrozenSet {
  std::vector<TargetCopy> copies;
  int generation = 0;
  FrozenSet() = default;
  FrozenSet(const FrozenSet&) = delete;
  FrozenSet& operator=(const FrozenSet&) = delete;
  ~FrozenSet();
};

using StepPair = std::pair<float, float>;

// One render target's recording of one frame.
struct Rec {
  std::vector<DrawRecord> draws;
  std::vector<GpuVertex> verts;
  std::vector<float> motion;  // per draw: largest displacement of the last pairing
  u8 tainted = 0;
  u8 drawn = 0;                     // drawn into (or tainted) since last taken or cleared
  std::vector<StepPair> step;       // per draw: median step of the last pairing
  std::vector<StepPair> prev_step;  // per draw: the partner's step of the pairing before
  std::shared_ptr<FrozenSet> frozen;
  std::vector<FreezeRecord> freezes;
  u8 rtt = 0;  // render-to-texture flag of the last recorded draw

  // Empties the lists (keeping capacity) and releases the copies; rtt stays.
  void clear();
  // Draws the intermediate between this (older) recording and `next` into the
  // active output target, created at `scale`; false when nothing was drawn.
  bool render_middle(Rec& next, int scale);
};

inline constexpr size_t kRecMaxDraws = 60000;
inline constexpr size_t kRecMaxVerts = 3000000;
inline constexpr size_t kDeferredMax = 4000;

// --- recording (graphics engine front end) ---
bool interp_enabled();
void interp_record_draw(const DrawState& ds, const GpuVertex* verts, int count, bool rtt, u32 cull);
void interp_count_draw(s32 target);
void interp_taint_target(s32 target);
Rec& interp_target_rec(s32 target);
Rec* interp_find_rec(s32 target);
// True when the id is kept for a later release and must not be freed now.
bool interp_defer_tex_free(u32 id);
void interp_release_deferred(bool flush);
// Drops every GPU target the interpolation holds and all its recordings,
// once the present thread is idle.
void interp_reset_targets();
// Set by the host: returns once the present thread has nothing queued and no
// present running (it presents ring and slot targets). Null: no such thread.
extern void (*g_interp_drain_presents)();

// --- driver (frame step and present thread) ---
u32 interp_draw_count(s32 target);
bool interp_target_drawn(s32 target);
bool interp_can_pair(s32 target, u64 frame, bool allowed);
u64 interp_frame_gap(u64 frame);
u64 interp_last_gap();
bool interp_has_own_target();
bool interp_no_rtt_yet();
bool interp_build_middle_frame(s32 target, u64 frame, bool allowed, int scale, float t);
bool interp_build_half(s32 target, u64 frame, bool allowed, int scale);
bool interp_render_at(float t, int scale);
void interp_present_pending();
s32 interp_take_middle_target();
void interp_select_slot(int i);
s32 interp_copy_to_ring(s32 target);
void interp_drop_kept_pair();
void interp_print_marks(u32 mark);
void dump_bmp(s32 target, u64 frame);

// --- the pairing itself (used by the drawing and by tests) ---
// mode 0: the displayed target's intermediate; mode 1: a sampled target redone.
bool interp_pair_draws(Rec& old_rec, Rec& new_rec, s32 out_target, u32 mode, std::vector<TargetCopy>& temps);
s32 interp_redo_rtt(const FreezeRecord& now, const FreezeRecord& before, std::vector<TargetCopy>& temps);
bool rec_draw_equal_notex(const DrawRecord& a, const DrawRecord& b);
bool rec_draw_equal_tex(const DrawRecord& a, const DrawRecord& b);
bool rec_slides_with_neighbours(const Rec& now, const Rec& before, size_t now_count, size_t before_count, size_t k,
                                size_t j);
bool rec_sprites_stacked(const Rec& r, size_t i, size_t j);
bool interp_fit_affine(const std::vector<float>& points, float out[6]);
