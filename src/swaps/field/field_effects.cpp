// The field's effect layer: game code queues effects during the update pass;
// the draw pass sets up the 3D scene, runs a masked veil over the masked
// entries, draws the rest in two passes by their objects' kind and empties the
// queue. Also the matrix of an object standing on the ground.
#include <algorithm>

#include "swaps/field/field_chain.h"
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidPad = 0xF5E3080C;
constexpr u32 kNidMatrixMode = 0x4F22C9AA, kNidLoadIdentity = 0x9EFDC9B9, kNidCurrentMatrix = 0x53636C1D;
constexpr u32 kNidNormalize = 0x1FE543F1, kNidCross = 0xF16047DB, kNidScale = 0xBA5DC138;
constexpr u32 kNidIdentity = 0x13A603EB, kNidRotate = 0x8B0A8B96, kNidMultiply = 0xD697947E;
constexpr u32 kNidEnable = 0x4175E3DB, kNidDisable = 0xF462EE6E, kNidDepthWrite = 0xC0AB60EF;
constexpr u32 kNidColourMask = 0x942E589C, kNidSort = 0x1B00FB95, kNidFlush = 0x5B05F797, kNidViewport = 0x02C26DF1;

constexpr u32 kGroundHeight = 0x3BDC, kAllocate = 0x7EF0, kSceneStateList = 0x15010, kOrderFunction = 0x19590;
constexpr u32 kPrepareEffectCamera = 0x18A94, kSetEffectFade = 0x18BB4, kBeginEffectMask = 0x18BC0;
constexpr u32 kMaskEntry = 0x18C3C, kDrawEffectVeil = 0x18E78;

// The module image's vectors.
constexpr u32 kReferenceVector = 0x39C30, kFourthRow = 0x39C40, kViewVector = 0x3A600;

// FieldEffectView: four rows, then the fade word.
constexpr u32 kViewRows = 0x00, kViewFade = 0x40;
// FieldEffects: the queue, its count, three words cleared with it, the layout cache.
constexpr u32 kEntries = 130, kEntrySize = 80, kCount = 0x28A0, kQueueBytes = 10416, kLayoutCache = 0x28B0,
              kLayoutCacheA = 0x28B4, kLayoutCacheB = 0x28B8;
constexpr u32 kAnchor = 0x30, kMasked = 0x40, kMaskSize = 0x44, kDraw = 0x48, kObject = 0x4C, kObjectLate = 0x8C;
static_assert(kQueueBytes == kLayoutCache && kEntries * kEntrySize == kCount);
// The map layout's header: the cache's word count and the two values kept with it.
constexpr u32 kLayoutCells = 6, kLayoutA = 8, kLayoutB = 10;
constexpr u32 kButtonMaskView = 0x200;

constexpr float kGroundScale = 0.3f, kQuarterPi = 0.7853982f;

u32 effects_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldEffects>(ctx, field); }
u32 view_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldEffectView>(ctx, field); }

void field_set_effect_fade(SwapCtx* ctx) { guest_write32(view_addr(ctx, kViewFade), swap_arg(ctx, 0)); }

// Scratch: side row +0x20, forward row +0x30, reference vector U +0x40.
void field_prepare_effect_camera(SwapCtx* ctx) {
  const u32 v = swap_arg(ctx, 0);
  GuestScratch s(ctx, 80);
  const u32 side = s.addr + 0x20, forward = s.addr + 0x30, u = s.addr + 0x40;
  guest_copy(u, swap_mod(ctx, kReferenceVector), 16);
  game_nid(ctx, kNidNormalize, forward, v);
  game_nid(ctx, kNidCross, side, u, forward);
  game_nid(ctx, kNidCross, u, forward, side);
  game_nid(ctx, kNidNormalize, view_addr(ctx, kViewRows), u);
  guest_copy(view_addr(ctx, kViewRows + 0x10), forward, 16);
  game_nid(ctx, kNidNormalize, view_addr(ctx, kViewRows + 0x20), side);
  guest_copy(s.addr + 0x10, swap_mod(ctx, kFourthRow), 16);
  guest_copy(view_addr(ctx, kViewRows + 0x30), swap_mod(ctx, kFourthRow), 16);
}

// Allocated once, on the first call after a layout exists. A failed
// allocation leaves the cache 0 (nothing filled), so a later call tries again.
void ensure_layout_cache(SwapCtx* ctx) {
  const u32 layout = guest_read32(field_addr<FieldMapScene>(ctx, FieldMapScene::layout));
  if (guest_read32(effects_addr(ctx, kLayoutCache)) || !layout) return;
  const u32 bytes = 4u * guest_read16(layout + kLayoutCells);
  const u32 block = game_rel(ctx, kAllocate, bytes);
  if (block) guest_zero(block, bytes);
  guest_write32(effects_addr(ctx, kLayoutCache), block);
  guest_write32(effects_addr(ctx, kLayoutCacheA), guest_read16(layout + kLayoutA));
  guest_write32(effects_addr(ctx, kLayoutCacheB), guest_read16(layout + kLayoutB));
}

// Scratch: matrix A at +0x20, matrix B at +0x60, the scaled row at +0xA4.
void field_update_object_matrix(SwapCtx* ctx) {
  const u32 p = swap_arg(ctx, 0), out = swap_arg(ctx, 1);
  GuestScratch s(ctx, 176);
  const u32 a = s.addr + 0x20, b = s.addr + 0x60;
  ensure_layout_cache(ctx);
  game_fargs(ctx, {guest_read_float(p), guest_read_float(p + 8)});
  game_rel(ctx, kGroundHeight, p);
  const u32 m = game_nid(ctx, kNidCurrentMatrix);
  game_fargs(ctx, {kGroundScale});
  game_nid(ctx, kNidScale, s.addr + 0xA4, m + 0x30);
  game_nid(ctx, kNidIdentity, a);
  game_fargs(ctx, {kQuarterPi});
  game_nid(ctx, kNidRotate, a, a);
  game_nid(ctx, kNidIdentity, b);
  guest_copy(b + 0x30, p, 12);  // with the ground height just written
  swap_ret(ctx, game_nid(ctx, kNidMultiply, out, b, a));
}

constexpr FieldChainStep kMaskState[] = {{0x42110BF9, {}}, {0xC62F9EAC, {2}}, {kNidEnable, {9}},
                                         {kNidDepthWrite, {1}}, {kNidDisable, {3}}, {0x578BC0A3, {1, 0, 255}},
                                         {kNidDisable, {5}}, {kNidColourMask, {0xFFFFFF}}};

void field_begin_effect_mask(SwapCtx* ctx) { swap_ret(ctx, field_chain(ctx, swap_arg(ctx, 0), kMaskState)); }

// A 1 by 1 source stretched over the screen, half-transparent black where the mask is set.
constexpr FieldChainStep kVeil[] = {
    {kNidDisable, {9}},          {0xA36635DA, {1}},
    {kNidDepthWrite, {0}},       {kNidEnable, {3}},       {0xF566A6A1, {0}},       {kNidColourMask, {0}},
    {kNidDisable, {3}},          {kNidEnable, {9}},       {kNidEnable, {1}},       {0x578BC0A3, {4, 0, 255}},
    {0xF566A6A1, {0}},
    {0x23E69878, {0x80000000}},  {0x5CBB9E43, {0, 2, 3}}, {kNidDisable, {4}},      {0x8EA6B1E7, {1, 1, 480, 272}},
    {0xFDD168CA, {0, 0, 0, 0, 0}}, {kNidEnable, {3}},     {kNidDisable, {9}},      {kNidDisable, {1}},
    {0x23E69878, {0xFFFFFFFF}}};

void field_draw_effect_veil(SwapCtx* ctx) { swap_ret(ctx, field_chain(ctx, swap_arg(ctx, 0), kVeil)); }

// The queue holds 130 entries: a larger count is taken as 130, a negative one as 0.
u32 queued(const SwapCtx* ctx) {
  return static_cast<u32>(std::clamp(guest_read_s32(effects_addr(ctx, kCount)), 0, static_cast<s32>(kEntries)));
}
u32 entry_addr(const SwapCtx* ctx, u32 i) { return effects_addr(ctx, kEntrySize * i); }

u32 mask_pass(SwapCtx* ctx, u32 h) {
  for (u32 i = 0; i < queued(ctx); ++i) {  // the count read again before every entry
    const u32 e = entry_addr(ctx, i);
    if (!guest_read32(e + kMasked)) continue;
    game_fargs(ctx, {guest_read_float(e + kMaskSize)});
    h = game_rel(ctx, kMaskEntry, h, e + kAnchor);
  }
  return h;
}

// Draws the entries whose object is of the pass's kind; an entry without an object is skipped.
u32 draw_pass(SwapCtx* ctx, u32 h, bool late) {
  const u32 n = queued(ctx);
  for (u32 i = 0; i < n; ++i) {
    const u32 e = entry_addr(ctx, i), object = guest_read32(e + kObject);
    if (!object || (guest_read32(object + kObjectLate) != 0) != late) continue;
    h = game_ptr(ctx, guest_read32(e + kDraw), h, object);
  }
  return h;
}

constexpr FieldChainStep kEffectState[] = {
    {0x5CBB9E43, {0, 2, 3}}, {kNidDisable, {4}}, {0xC8DF61CD, {6, 0, 255}}, {kNidDisable, {0}}};

// Returns the cursor the mask pass starts from.
u32 effect_scene(SwapCtx* ctx) {
  u32 h = game_nid(ctx, kNidLayerCursor, 1);
  game_nid(ctx, kNidLoadIdentity);
  h = field_chain(ctx, game_rel(ctx, kSceneStateList, h), kEffectState);
  const u32 pad = game_nid(ctx, kNidPad);
  const bool view_button = field_read_through(pad, 0) & kButtonMaskView;  // a null pad record: no buttons
  h = game_nid(ctx, view_button ? kNidEnable : kNidDisable, h, 9);
  h = game_nid(ctx, 0x09794DF0, h, 0, 1);
  game_fargs(ctx, {0.0f, 0.0f});
  h = game_nid(ctx, 0x7B1755CF, h);
  game_fargs(ctx, {1.0f, 1.0f});
  h = game_nid(ctx, 0x3E24ACE1, h);
  h = game_nid(ctx, 0x572A577B, h, 3);
  h = game_nid(ctx, 0xF17C5C28, h);
  h = game_nid(ctx, 0xE6E4401F, h);
  const u32 d = game_nid(ctx, kNidViewport, h);
  GuestScratch s(ctx, 48);
  guest_copy(s.addr + 0x20, swap_mod(ctx, kViewVector), 16);
  game_rel(ctx, kPrepareEffectCamera, s.addr + 0x20);
  game_rel(ctx, kSetEffectFade, 100);
  return game_rel(ctx, kBeginEffectMask, d);
}

void field_draw_effects(SwapCtx* ctx) {
  u32 h = mask_pass(ctx, effect_scene(ctx));
  h = game_nid(ctx, kNidDepthWrite, game_rel(ctx, kDrawEffectVeil, h), 1);
  game_nid(ctx, kNidSort, effects_addr(ctx, 0), queued(ctx), kEntrySize, swap_mod(ctx, kOrderFunction));
  h = draw_pass(ctx, h, false);
  h = game_nid(ctx, kNidDepthWrite, h, 0);
  h = game_nid(ctx, kNidColourMask, h, 0xFFFFFFFF);
  h = draw_pass(ctx, h, false);
  h = draw_pass(ctx, game_nid(ctx, kNidColourMask, h, 0), true);
  guest_zero(effects_addr(ctx, 0), kQueueBytes);  // the layout cache stays
  for (u32 mode = 0; mode < 3; ++mode) {
    game_nid(ctx, kNidMatrixMode, mode);
    h = game_nid(ctx, kNidFlush, h);
  }
  swap_ret(ctx, game_nid(ctx, kNidLayerDone, h));
}

void swaps_init_field_f() {
  field_register("libfield.SetEffectFade", kSetEffectFade, field_set_effect_fade);
  field_register("libfield.PrepareEffectCamera", kPrepareEffectCamera, field_prepare_effect_camera);
  field_register("libfield.UpdateObjectMatrix", 0x19038, field_update_object_matrix);
  field_register("libfield.BeginEffectMask", kBeginEffectMask, field_begin_effect_mask);
  field_register("libfield.DrawEffectVeil", kDrawEffectVeil, field_draw_effect_veil);
  field_register("libfield.DrawEffects", 0x19158, field_draw_effects);
}
HM_STARTUP(swaps_init_field_f);

}  // namespace
