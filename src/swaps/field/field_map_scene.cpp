// The field map's 3D scene: the per-frame step of an animated object, the
// scene's frame step (area drawables, the area the player stands in, the
// people and how near the player is to each), and its drawing on layers 1 and
// 2 with the area overlap after an area change and the markers on reserved
// cells. Also the ground's height under a position, from the mesh triangle
// beneath it.
#include <cstdint>

#include "swaps/field/field_cells.h"
#include "swaps/field/field_chain.h"

namespace {

constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidSubtract = 0xE71B4A22;
constexpr u32 kNidCross = 0x44AF2C28, kNidDot = 0x12DA0DE2, kNidScale = 0xBA5DC138, kNidStepDrawable = 0x9F25AE2F;
constexpr u32 kNidMatrixMode = 0x4F22C9AA, kNidPushMatrix = 0xF2BD0694, kNidLoadIdentity = 0x9EFDC9B9;
constexpr u32 kNidTranslate = 0x0089B865, kNidPopMatrix = 0xF8CDBCAB;
constexpr u32 kNidDrawableHook = 0x9490E557, kNidDrawDrawable = 0xBB22B13B;

constexpr u32 kUpdateObjectMatrix = 0x19038, kAttachmentStep = 0x23824, kWorldToCell = 0x3F24, kAreaOfCell = 0x4804;
constexpr u32 kUpdateMapNpcs = 0x4874, kGroundVertices = 0x37EC, kGroundHeight = 0x3BDC, kCellToWorld = 0x3EE0;
constexpr u32 kLength = 0x9140, kProximityChange = 0x5B40, kPersonKind1 = 0x4E38, kPersonKind0 = 0x4B8C;
constexpr u32 kAreaPartA = 0x50E8, kAreaPartB = 0x5034, kAreaPartC = 0x51DC, kAreaList = 0x52E0;
constexpr u32 kOverlapBegin = 0x54B4, kOverlapEnd = 0x5700, kOverlapDrawHook = 0x5630;
constexpr u32 kSceneStateList = 0x15010, kSceneListBegin = 0x28318, kAddMarker = 0x28394, kSceneListEnd = 0x286BC;
constexpr u32 kAfterScene = 0x5A00;

// FieldMapScene's own fields.
constexpr u32 kDrawWord = 0x008, kDrawables = 0x010, kDrawableSlots = 8, kDrawableCount = 0x3F0, kArea = 0x3F4,
              kPreviousArea = 0x3F8, kOrigin = 0x404, kAreaChange = 0x410, kAreaChangeFrames = 0x414;
// A person entry keeps its object pointer at +0 and its proximity state at +0x50; entries are
// person_size apart.
constexpr u32 kPersonObject = 0x00, kPersonState = 0x50;
// A person's object (guest data).
constexpr u32 kPersonKind = 0x04, kPersonPosition = 0x0C, kPersonType = 0x28;
// An animated object (guest data).
constexpr u32 kModel = 0x04, kMatrixA = 0x14, kAnimKind = 0x20, kAnimFrame = 0x28, kMatrixB = 0x40,
              kAttachment = 0x84, kSpeed = 0x88;
// The scaled camera vector goes to +0x10 and the word at +0x1C is cleared with it.
constexpr u32 kShadowVector = 0x10, kShadowWord = 0x1C;  // in FieldShadowOffset
// The player's object words (FieldPlayer + 0x10).
constexpr u32 kPlayerX = FieldPlayer::position, kPlayerZ = FieldPlayer::position + 8;
// The map-3 marker and the fourth word of the markers, in the module image.
constexpr u32 kMap3Marker = 0x375E0, kMap3MarkerW = 0x375FC, kCellMarkerW = 0x3760C;

// Kind-1 frames cycle 0..5; the overlap after an area change lasts until its counter passes 29.
constexpr s32 kAnimModel = 58, kAnimFrames = 6, kOverlapFrames = 29;
constexpr s32 kMarkerMap = 3, kNightHour = 22, kNightType = 38, kNightTypeFirst = 13, kNightTypeLast = 19;
// near is !(f > 0.75), so a NaN measure counts as near, since every NaN comparison is false.
constexpr float kNear = 0.75f, kShadowScale = 0.2f;
// States 2 and 3 both count as noticed; the step moves a person between 1 and 3.
constexpr u32 kStateNear = 1, kStateFar = 3;

u32 scene(const SwapCtx* ctx, u32 field) { return field_addr<FieldMapScene>(ctx, field); }
u32 scene_word(const SwapCtx* ctx, u32 field) { return guest_read32(scene(ctx, field)); }
s32 scene_int(const SwapCtx* ctx, u32 field) { return guest_read_s32(scene(ctx, field)); }
bool player_present(const SwapCtx* ctx) { return guest_read32(field_addr<FieldPlayer>(ctx, FieldPlayer::present)) != 0; }
u32 frame_count(const SwapCtx* ctx) { return guest_read32(field_addr<FieldState>(ctx, FieldState::frame_count)); }

void put3(u32 addr, const float (&v)[3]) {
  for (u32 i = 0; i < 3; ++i) guest_write_float(addr + 4 * i, v[i]);
}

// --- the animation step ---

void advance_frame(const SwapCtx* ctx, u32 o) {
  // Kind 1 steps every 2nd frame when the speed word is nonzero and every 3rd otherwise, wrapping
  // at 6: frame 5 at count 12 with speed 0 becomes (5 + 1) % 6 = 0. Kind 0 pins the frame at 0
  // unless the model is 58, which counts up every 5th frame with no wrap. Other kinds are left
  // alone.
  const u32 frame = o + kAnimFrame;
  const s32 kind = guest_read_s32(o + kAnimKind);
  if (kind == 1) {
    const u32 every = guest_read32(o + kSpeed) ? 2 : 3;
    if (frame_count(ctx) % every == 0)
      guest_write32(frame, static_cast<u32>(guest_rem(guest_add(guest_read_s32(frame), 1), kAnimFrames)));
  } else if (kind == 0) {
    if (guest_read_s32(o + kModel) != kAnimModel) guest_write32(frame, 0);
    else if (frame_count(ctx) % 5 == 0) guest_write32(frame, guest_read32(frame) + 1);
  }
}

void field_animate_object(SwapCtx* ctx) {
  const u32 o = swap_arg(ctx, 0);
  advance_frame(ctx, o);
  game_rel(ctx, kUpdateObjectMatrix, o + kMatrixA, o + kMatrixB);
  GuestScratch shadow(ctx, 16);
  // The float argument 0.2 is staged before the scale call that reads it.
  game_fargs(ctx, {kShadowScale});
  game_nid(ctx, kNidScale, shadow.addr, kFieldCameraVector);
  guest_copy(field_addr<FieldShadowOffset>(ctx, kShadowVector), shadow.addr, 12);
  guest_write32(field_addr<FieldShadowOffset>(ctx, kShadowWord), 0);
  // A null attachment pointer skips the attachment step.
  if (const u32 attachment = guest_read32(o + kAttachment)) game_rel(ctx, kAttachmentStep, attachment);
}

// --- small accessors ---

void field_reset_map_scene(SwapCtx* ctx) {
  // The whole scene record is zeroed, area, overlap state and drawable slots included; it is one
  // of ResetAll's twelve.
  guest_zero(scene(ctx, 0), FieldMapScene::size);
  swap_ret(ctx, 1);
}
void field_map_layout_address(SwapCtx* ctx) { swap_ret(ctx, field_map_layout(ctx)); }
void field_map_id_of(SwapCtx* ctx) { swap_ret(ctx, static_cast<u32>(field_map_id(ctx))); }
void field_nothing_a(SwapCtx*) {}

// --- ground height ---

struct Vec3 {
  float x, y, z;
};
Vec3 read_vec3(u32 addr) { return {guest_read_float(addr), guest_read_float(addr + 4), guest_read_float(addr + 8)}; }
void write_vec3(u32 addr, Vec3 v) { put3(addr, {v.x, v.y, v.z}); }

// A doubled coordinate that converts to a cell without saturating.
bool cell_in_range(float world) {
  // Doubling and then checking the signed 32-bit range keeps the cell conversion finite: 1.0e9
  // doubles to 2.0e9 and passes, 1.1e9 doubles to 2.2e9 and fails.
  const float doubled = world * 2.0f;
  return doubled >= -2147483648.0f && doubled < 2147483648.0f;  // false for NaN
}

// The mesh triangle under (x, z): its plane through v0 gives y. The vertex
// index is bounded, its neighbours one row or column on are the game's to keep
// inside the mesh. The index is the guest's 32-bit cz * row + cx: where that
// wraps to a vertex inside the mesh the game reads it, and so do we.
void field_ground_height(SwapCtx* ctx) {
  // x and z come both as float arguments, which choose the cell, and as words in the position,
  // which place the point on the triangle; only y at +4 is written. Every early return leaves y as
  // it was.
  const u32 position = swap_arg(ctx, 0);
  const float fx = swap_farg(ctx, 0), fz = swap_farg(ctx, 1);
  const u32 layout = field_map_layout(ctx);
  if (!layout) return;
  const u32 verts = game_rel(ctx, kGroundVertices);
  if (!cell_in_range(fx) || !cell_in_range(fz)) return;
  s32 cx = field_cell(fx);
  const s32 cz = field_cell(fz);
  const s32 row = guest_read16(layout + FieldMapLayout::row_vertices);
  // On walled maps column 15 in rows 12, 16, 20 and 24 is read from column 16.
  if (field_walled_map(field_map_id(ctx)) && cx == 15 && (cz == 12 || cz == 16 || cz == 20 || cz == 24)) cx = 16;
  // With row 33, cz 2 and cx 5 the index is 2 * 33 + 5 = 71; a negative index or one at or past
  // element_count returns.
  const s32 i = guest_add(guest_mul(cz, row), cx);
  if (i < 0 || i >= guest_read16(layout + FieldMapLayout::element_count)) return;
  const auto vertex = [&](u32 element) { return verts + element * FieldMapLayout::vertex_size; };
  const u32 at = static_cast<u32>(i), below = at + static_cast<u32>(row);
  const Vec3 v0 = read_vec3(vertex(at));
  const float x = guest_read_float(position), z = guest_read_float(position + 8);
  // The quad's diagonal splits it: a point whose z offset from v0 exceeds its x offset takes (v0,
  // below, below + 1), any other takes (v0, below + 1, at + 1).
  const bool first = z - v0.z > x - v0.x;
  const u32 v1 = first ? vertex(below) : vertex(below + 1);
  const u32 v2 = first ? vertex(below + 1) : vertex(at + 1);

  GuestScratch block(ctx, 96);
  const u32 t = block.addr;
  write_vec3(t + 0x00, v0);
  guest_copy(t + 0x10, v1, 12);
  guest_copy(t + 0x50, v2, 12);
  // Edge vectors v1 - v0 and v2 - v0 land at 0x20 and 0x30, their cross product, the normal n, at
  // 0x40, and d = n · v0 comes back in f0.
  game_nid(ctx, kNidSubtract, t + 0x20, t + 0x10, t + 0x00);
  game_nid(ctx, kNidSubtract, t + 0x30, t + 0x50, t + 0x00);
  game_nid(ctx, kNidCross, t + 0x40, t + 0x20, t + 0x30);
  game_nid(ctx, kNidDot, t + 0x40, t + 0x00);
  const float d = game_f0(ctx);
  const Vec3 n = read_vec3(t + 0x40);
  // Solving the plane n · p = d for y gives y = (d - x n.x - z n.z) / n.y.
  guest_write_float(position + 4, ((d - x * n.x) - z * n.z) / n.y);
}

// --- the scene's frame step ---

void step_drawables(SwapCtx* ctx) {
  // The count is read again each pass and null slots are skipped.
  for (s32 i = 0; i < scene_int(ctx, kDrawableCount); ++i)
    if (const u32 drawable = scene_word(ctx, kDrawables + 4u * static_cast<u32>(i))) game_nid(ctx, kNidStepDrawable, drawable);
}

void follow_player_area(SwapCtx* ctx) {
  GuestScratch cell(ctx, 8);
  game_fargs(ctx, {guest_read_float(field_addr<FieldPlayer>(ctx, kPlayerX)),
                   guest_read_float(field_addr<FieldPlayer>(ctx, kPlayerZ))});
  // The world-to-cell call takes x and z as float arguments and writes the cell's two words into
  // the scratch pair.
  game_rel(ctx, kWorldToCell, cell.addr, cell.addr + 4);
  const s32 area = static_cast<s32>(game_rel(ctx, kAreaOfCell, guest_read32(cell.addr), guest_read32(cell.addr + 4)));
  // Staying in the same area changes nothing; a new area saves the old one as previous and
  // restarts the overlap count at 0.
  if (area == scene_int(ctx, kArea)) return;
  guest_write32(scene(ctx, kPreviousArea), scene_word(ctx, kArea));
  guest_write32(scene(ctx, kAreaChange), 1);  // the word and its count are one store
  guest_write32(scene(ctx, kAreaChangeFrames), 0);
  guest_write32(scene(ctx, kArea), static_cast<u32>(area));
}

void field_update_map_scene(SwapCtx* ctx) {
  step_drawables(ctx);
  if (player_present(ctx)) follow_player_area(ctx);
  game_rel(ctx, kUpdateMapNpcs);
  // The counter rises once per update after an area change; the update that finds it at 30 clears
  // the change word, ending the overlap drawing.
  if (scene_word(ctx, kAreaChange) != 1) return;
  const s32 frames = scene_int(ctx, kAreaChangeFrames);
  if (frames > kOverlapFrames) guest_write32(scene(ctx, kAreaChange), 0);
  else guest_write32(scene(ctx, kAreaChangeFrames), static_cast<u32>(frames + 1));
}

// --- the people ---

bool night_rule(const SwapCtx* ctx, u32 person) {
  // On map 2 with the mode set the rule always holds; otherwise only walled maps from hour 22 on,
  // for types 13..19 or 38, so hour 23 with type 15 holds.
  const s32 map = field_map_id(ctx);
  if (map == 2 && field_mode_set(ctx)) return true;
  if (!field_walled_map(map) || field_hour(ctx) < kNightHour) return false;
  const s32 type = guest_read_s32(person + kPersonType);
  return type == kNightType || (type >= kNightTypeFirst && type <= kNightTypeLast);
}

// The measure of the player's distance from a person, through the game's length.
float player_measure(SwapCtx* ctx, u32 block, u32 person) {
  // The person's position is taken relative to the scene origin, and the player's position minus
  // that is measured with the game's length call, whose result comes back in f0.
  const Vec3 p = read_vec3(person + kPersonPosition), origin = read_vec3(scene(ctx, kOrigin));
  write_vec3(block, {p.x - origin.x, p.y - origin.y, p.z - origin.z});
  game_nid(ctx, kNidSubtract, block + 16, field_addr<FieldPlayer>(ctx, FieldPlayer::position), block);
  game_rel(ctx, kLength, block + 16);
  return game_f0(ctx);
}

void update_person(SwapCtx* ctx, u32 block, u32 entry) {
  const u32 person = guest_read32(entry + kPersonObject);
  const float f = player_measure(ctx, block, person);
  // A noticed person within reach becomes state 1 and reports 0 with its kind, unless the night
  // rule holds. Any other person out of reach becomes state 3, and only kind 0 reports 1.
  const bool near = !(f > kNear);
  const u32 state = guest_read32(entry + kPersonState);
  const bool noticed = state == 2 || state == 3;
  if (noticed && !night_rule(ctx, person)) {
    if (near) {
      guest_write32(entry + kPersonState, kStateNear);
      game_rel(ctx, kProximityChange, 0, guest_read32(person + kPersonKind));
    }
  } else if (!noticed && !near) {
    guest_write32(entry + kPersonState, kStateFar);
    if (guest_read_s32(person + kPersonKind) == 0) game_rel(ctx, kProximityChange, 1, 0);
  }
  // The kind is read again after the state calls; kinds other than 0 and 1 get no per-kind step.
  const s32 kind = guest_read_s32(person + kPersonKind);
  if (kind == 1) game_rel(ctx, kPersonKind1, entry);
  else if (kind == 0) game_rel(ctx, kPersonKind0, entry);
}

void field_update_map_npcs(SwapCtx* ctx) {
  // Nothing happens until a player is present and the map HUD handler has set scene_ready.
  if (!player_present(ctx) || !guest_read32(field_addr<FieldState>(ctx, FieldState::scene_ready))) return;
  if (scene_int(ctx, FieldMapScene::object_count) <= 0) return;
  // One scratch block serves every person; each measure overwrites it.
  GuestScratch block(ctx, 32);
  for (s32 j = 0; j < scene_int(ctx, FieldMapScene::object_count); ++j)
    update_person(ctx, block.addr, scene(ctx, FieldMapScene::people + FieldMapScene::person_size * static_cast<u32>(j)));
}

// --- drawing ---

constexpr FieldChainStep kLayer1Setup[] = {
    {0x42110BF9, {0}},    {0xC62F9EAC, {2}},          {0xF462EE6E, {3}},      {0xF462EE6E, {1}},
    {0x5CBB9E43, {0, 2, 3}}, {0xF462EE6E, {4}},       {0xC8DF61CD, {6, 0, 255}}, {0xF462EE6E, {0}},
    {0xE6E4401F, {1, 1}}, {0x578BC0A3, {1, 2, 255}}, {0xF566A6A1, {0, 0, 2}}};
// Each step is a call id with its arguments, run in order by field_chain on the layer's cursor.
// Layer 2 repeats the tail of layer 1's list, with 0 in place of 2 as the last call's second
// argument.
constexpr FieldChainStep kLayer2Setup[] = {{0xF462EE6E, {1}}, {0x5CBB9E43, {0, 2, 3}}, {0xF462EE6E, {4}},
                                           {0xC8DF61CD, {6, 0, 255}}, {0xF462EE6E, {0}}, {0x578BC0A3, {1, 0, 255}}};

template <size_t N>
void set_up_layer(SwapCtx* ctx, u32 layer, const FieldChainStep (&steps)[N]) {
  // The chain starts from the layer's cursor, and the cursor it returns is the one passed to the
  // layer-done call.
  game_nid(ctx, kNidLayerDone, field_chain(ctx, game_nid(ctx, kNidLayerCursor, layer), steps));
}

// The 256-byte block's places.
struct SceneBlock {
  // These are offsets in the caller's 256-byte scratch: pair at 0, marker position at 0x20 with
  // its fourth word at 0x2C, cell at 0x30, origin at 0x40, map-3 position at 0x50.
  u32 pair, marker, marker_w, cell, origin, map3;
  explicit SceneBlock(u32 t) : pair(t), marker(t + 0x20), marker_w(t + 0x2C), cell(t + 0x30), origin(t + 0x40), map3(t + 0x50) {}
};

void write_pair(u32 addr, u32 a, u32 b) {
  guest_write32(addr, a);
  guest_write32(addr + 4, b);
}

// The current area, and during the overlap the previous area's drawable too.
void draw_area(SwapCtx* ctx, const SceneBlock& b) {
  // A change word other than 0 or 1 draws no area at all.
  const u32 change = scene_word(ctx, kAreaChange);
  if (change != 0 && change != 1) return;
  for (u32 part : {kAreaPartA, kAreaPartB, kAreaPartC}) game_rel(ctx, part, 0);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, kAreaList, game_nid(ctx, kNidLayerCursor, 1)));
  if (change != 1) return;
  game_rel(ctx, kOverlapBegin);
  // During the overlap the pair becomes (1, 1), where the caller set (1, 2).
  write_pair(b.pair, 1, 1);
  const s32 previous = scene_int(ctx, kPreviousArea);
  // The previous area's drawable is drawn with the module's overlap hook in place, and the hook
  // the first call returns is put back afterwards; a previous area outside 0..7 skips only that
  // draw, not the begin and end calls.
  if (previous >= 0 && previous < static_cast<s32>(kDrawableSlots)) {
    const u32 d = scene_word(ctx, kDrawables + 4u * static_cast<u32>(previous));
    const u32 saved = game_nid(ctx, kNidDrawableHook, d, 1, swap_mod(ctx, kOverlapDrawHook));
    game_nid(ctx, kNidDrawDrawable, d, b.pair);
    game_nid(ctx, kNidDrawableHook, d, 1, saved);
  }
  game_rel(ctx, kOverlapEnd);
}

u32 add_marker(SwapCtx* ctx, const SceneBlock& b, u32 list, u32 from, u32 w_offset) {
  // Each marker is 12 bytes of position plus a fourth word taken from the module image; the
  // updated list is returned.
  guest_copy(b.marker, from, 12);
  guest_write32(b.marker_w, guest_read32(swap_mod(ctx, w_offset)));
  return game_rel(ctx, kAddMarker, list, b.marker);
}

// Map 3 has one fixed marker on the ground; other maps mark their reserved cells.
u32 draw_markers(SwapCtx* ctx, const SceneBlock& b, u32 list) {
  if (field_map_id(ctx) == kMarkerMap) {
    // The fixed map-3 position gets its y from GroundHeight at its own x and z before it is added.
    guest_copy(b.map3, swap_mod(ctx, kMap3Marker), 12);
    game_fargs(ctx, {guest_read_float(b.map3), guest_read_float(b.map3 + 8)});
    game_rel(ctx, kGroundHeight, b.map3);
    return add_marker(ctx, b, list, b.map3, kMap3MarkerW);
  }
  const u32 cells = scene_word(ctx, FieldMapScene::reserved_cells);
  // Reserved cells are pairs of signed 16-bit values 4 bytes apart; a count of 0 or less returns
  // the list unchanged.
  for (s32 k = 0; k < scene_int(ctx, FieldMapScene::reserved_count); ++k) {
    const u32 pair = cells + 4u * static_cast<u32>(k);
    game_rel(ctx, kCellToWorld, b.cell, guest_read_s16(pair), guest_read_s16(pair + 2));
    list = add_marker(ctx, b, list, b.cell, kCellMarkerW);
  }
  return list;
}

void field_draw_map_scene(SwapCtx* ctx) {
  if (!field_read_through(scene_word(ctx, kDrawWord), 0)) return;
  set_up_layer(ctx, 1, kLayer1Setup);
  set_up_layer(ctx, 2, kLayer2Setup);

  GuestScratch block(ctx, 256);
  const SceneBlock b(block.addr);
  write_pair(b.pair, 1, 2);
  // This clears 0x08 through 0x33, covering the marker and cell places.
  guest_zero(block.addr + 0x08, 0x2C);
  guest_copy(b.origin, scene(ctx, kOrigin), 12);
  game_nid(ctx, kNidMatrixMode, 2);
  game_nid(ctx, kNidPushMatrix);
  game_nid(ctx, kNidLoadIdentity);
  game_fargs(ctx, {-1.0f});
  // The origin is scaled by -1 in place, so the pushed matrix translates the area by minus the
  // origin; it is popped again after the area draw.
  game_nid(ctx, kNidScale, b.origin, b.origin);
  game_nid(ctx, kNidTranslate, b.origin);
  draw_area(ctx, b);
  game_nid(ctx, kNidMatrixMode, 2);
  game_nid(ctx, kNidPopMatrix);

  // The markers join a scene list opened on layer 1, and the list's end result is handed to that
  // layer's done call.
  u32 list = game_rel(ctx, kSceneListBegin, game_rel(ctx, kSceneStateList, game_nid(ctx, kNidLayerCursor, 1)));
  list = draw_markers(ctx, b, list);
  game_nid(ctx, kNidLayerDone, game_rel(ctx, kSceneListEnd, list));
  game_rel(ctx, kAfterScene, static_cast<u32>(field_map_id(ctx)));
}

void swaps_init_field_m() {
  // Several offsets registered here appear in the field loop's tables: 0x2FC4 among the resets,
  // 0x30EC among the updates and 0x31E8 among the draws.
  field_register("libfield.AnimateObject", 0x13EC, field_animate_object);
  field_register("libfield.ResetMapScene", 0x2FC4, field_reset_map_scene);
  field_register("libfield.UpdateMapNpcs", kUpdateMapNpcs, field_update_map_npcs);
  field_register("libfield.MapLayout", 0x37E0, field_map_layout_address);
  field_register("libfield.MapId", 0x4208, field_map_id_of);
  field_register("libfield.NothingA", 0x59F8, field_nothing_a);
  field_register("libfield.UpdateMapScene", 0x30EC, field_update_map_scene);
  field_register("libfield.GroundHeight", kGroundHeight, field_ground_height);
  field_register("libfield.DrawMapScene", 0x31E8, field_draw_map_scene);
}
HM_STARTUP(swaps_init_field_m);

}  // namespace
