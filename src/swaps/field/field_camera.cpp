// The field's 3D scene set-up: screen and projection, a camera looking at the
// player from a fixed offset, a camera shake with random offsets, one light
// coloured by the time of day, and flat full-screen rectangles. Each set-up
// takes a display-list cursor in a0 and hands the next one on in v0.
#include "swaps/field/field_chain.h"
#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidLayerCursor = 0xDFCA450B, kNidLayerDone = 0x1EC5342B, kNidPad = 0xF5E3080C;
constexpr u32 kNidMatrixMode = 0x4F22C9AA, kNidLoadIdentity = 0x9EFDC9B9, kNidCurrentMatrix = 0x53636C1D;
constexpr u32 kNidClipRange = 0x917CC4D5, kNidOrtho = 0x8EA5CCE1, kNidScreenVector = 0x42C464D5;
constexpr u32 kNidAddVector = 0x15BE7861, kNidLookAt = 0xE2A5CE8D, kNidApplyView = 0xD1C6F209;
constexpr u32 kNidLight = 0x1C2A8EDD, kNidLightColour = 0xD6E0AA6A, kNidLightOn = 0xD71FA940, kNidLightDone = 0x94982653;
constexpr u32 kNidRandom = 0x74510178, kNidDisplayMemory = 0xDCFC7586, kNidDrawVertices = 0x97DD82F2;
constexpr u32 kNidFinishA = 0x1D98951B, kNidFinishB = 0x399AC68A, kNidFinishC = 0x42110BF9, kNidFinishD = 0xE6E4401F;

constexpr u32 kSetupCamera3D = 0x15214, kSetupLookAt = 0x15430, kSetupLight = 0x15584;
constexpr u32 kUpdateShakeValues = 0x15680, kDrawQuad = 0x157B0, kPlayerPosition = 0x7198;

// FieldCamera's fields.
constexpr u32 kShakeOn = 0x00, kShakeHold = 0x10, kShakeLevel = 0x14, kShakeFrames = 0x18, kShakeLength = 0x1C,
              kShakeOffset = 0x20, kViewRow = 0x30, kLight = 0x40, kLightSize = 60, kLightMode = 0x7C;
constexpr float kShakeSteps[] = {0.005f, 0.01f, 0.02f, 0.04f};

// The module image's camera data.
constexpr u32 kCameraOffset = 0x35CA0, kUpVector = 0x39AF0, kScreenVector = 0x39ADC;

constexpr int kRegS0 = 16;  // s0, s1, s2 follow
constexpr u32 kWhite = 0xFFFFFFFF, kEveningLight = 0xFF5AC8FF, kNightLight = 0xFFFF8C78;
constexpr u32 kScreenW = 480, kScreenH = 272;

// Screen offset (2048 minus half the screen), viewport, scissor and render state.
constexpr FieldChainStep kScreenSetup[] = {
    {0xB56890DA, {1808, 1912}}, {0x0939B6BE, {2048, 2048, kScreenW, kScreenH}}, {0x758DE09D, {0xFFFF, 0}},
    {0x5CBB9E43, {0, 2, 3}},    {0x4175E3DB, {4}},   {0x20560342, {0, 0, kScreenW, kScreenH}},
    {0xF462EE6E, {2}},          {0xC8DF61CD, {6, 0, 255}},
    {0x4175E3DB, {0}},          {0x348F1A33, {7}},   {0xF462EE6E, {1}}, {0xA36635DA, {1}}, {0xF462EE6E, {5}},
    {0x4175E3DB, {9}},          {0x5C1AEE8E, {1}},   {0xF462EE6E, {8}}, {0x23E69878, {0xFF0000FF}}};

u32 camera_addr(const SwapCtx* ctx, u32 field) { return field_addr<FieldCamera>(ctx, field); }
u32 camera_word(const SwapCtx* ctx, u32 field) { return guest_read32(camera_addr(ctx, field)); }

void field_camera_vector(SwapCtx* ctx) { swap_ret(ctx, camera_addr(ctx, kViewRow)); }

void field_setup_camera_3d(SwapCtx* ctx) {
  u32 h = field_chain(ctx, swap_arg(ctx, 0), kScreenSetup);
  game_fargs(ctx, {50.0f, 100.0f});
  h = game_nid(ctx, kNidClipRange, h, 0x404040);
  h = game_nid(ctx, 0x4175E3DB, h, 7);
  game_nid(ctx, kNidMatrixMode, 0);
  game_nid(ctx, kNidLoadIdentity);
  game_fargs(ctx, {-240.0f, 240.0f, -136.0f, 136.0f, -10000.0f, 10000.0f});
  game_nid(ctx, kNidOrtho);
  {
    GuestScratch vector(ctx, 16);
    guest_copy(vector.addr, swap_mod(ctx, kScreenVector), 12);
    game_nid(ctx, kNidScreenVector, vector.addr);
  }
  for (u32 mode : {1u, 2u}) {
    game_nid(ctx, kNidMatrixMode, mode);
    game_nid(ctx, kNidLoadIdentity);
  }
  h = game_nid(ctx, kNidFinishA, h);
  h = game_nid(ctx, kNidFinishB, h);
  h = game_nid(ctx, kNidFinishC, h);
  swap_ret(ctx, game_nid(ctx, kNidFinishD, h, 1, 1));
}

// A point for the look-at call: x, y, z, then 1.0.
void write_point(u32 dst, float x, float y, float z) {
  guest_write_float(dst, x);
  guest_write_float(dst + 4, y);
  guest_write_float(dst + 8, z);
  guest_write_float(dst + 12, 1.0f);
}

// Scratch: up vector at +0x00, target +0x10, eye +0x20, player position +0x30.
void field_setup_look_at(SwapCtx* ctx) {
  const u32 h = swap_arg(ctx, 0);
  GuestScratch s(ctx, 96);
  const u32 up = s.addr, target = s.addr + 0x10, eye = s.addr + 0x20, player = s.addr + 0x30;
  guest_copy(up, swap_mod(ctx, kUpVector), 16);
  game_nid(ctx, kNidMatrixMode, 1);
  game_rel(ctx, kPlayerPosition, player);
  const float x = guest_read_float(player), y = guest_read_float(player + 4), z = guest_read_float(player + 8);
  const u32 offset = swap_mod(ctx, kCameraOffset);
  write_point(target, x, y, z);
  write_point(eye, x + guest_read_float(offset), y + guest_read_float(offset + 4), z + guest_read_float(offset + 8));
  if (camera_word(ctx, kShakeOn)) {
    for (u32 point : {eye, target}) game_nid(ctx, kNidAddVector, point, point, camera_addr(ctx, kShakeOffset));
  }
  game_nid(ctx, kNidLookAt, eye, target, up);
  game_nid(ctx, kNidApplyView);
  // A null matrix keeps the last row rather than reading guest address 0x30.
  const u32 m = game_nid(ctx, kNidCurrentMatrix);
  if (m) guest_copy(camera_addr(ctx, kViewRow), m + 0x30, 16);
  game_nid(ctx, kNidMatrixMode, 2);
  game_nid(ctx, kNidLoadIdentity);
  swap_ret(ctx, h);
}

// Any other mode takes its colour from the low bytes of s0, s1, s2 (blue, green, red).
u32 light_colour(const SwapCtx* ctx, u32 mode) {
  if (mode == 0) return kWhite;
  if (mode == 1) return kEveningLight;
  if (mode == 2) return kNightLight;
  const u32* s = ctx->cpu->gpr + kRegS0;
  return 0xFF000000u | (s[0] & 0xFF) << 16 | (s[1] & 0xFF) << 8 | (s[2] & 0xFF);
}

void field_setup_light(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  const u32 colour = light_colour(ctx, camera_word(ctx, kLightMode));
  guest_zero(camera_addr(ctx, kLight), kLightSize);
  h = game_nid(ctx, kNidLight, h, 0, camera_addr(ctx, kLight));
  h = game_nid(ctx, kNidLightColour, h, colour);
  h = game_nid(ctx, kNidLightOn, h);
  swap_ret(ctx, game_nid(ctx, kNidLightDone, h));
}

u32 scene_state_list(SwapCtx* ctx, u32 h) {
  for (u32 setup : {kSetupCamera3D, kSetupLookAt, kSetupLight}) h = game_rel(ctx, setup, h);
  return h;
}

void field_scene_state_list(SwapCtx* ctx) { swap_ret(ctx, scene_state_list(ctx, swap_arg(ctx, 0))); }

void field_draw_shake_scene(SwapCtx* ctx) {
  const u32 h = scene_state_list(ctx, game_nid(ctx, kNidLayerCursor, 0));
  game_nid(ctx, kNidLayerDone, h);
  game_nid(ctx, kNidMatrixMode, 2);
  swap_ret(ctx, game_nid(ctx, kNidLoadIdentity));
}

void field_update_shake(SwapCtx* ctx) {
  game_nid(ctx, kNidPad);
  swap_ret(ctx, game_rel(ctx, kUpdateShakeValues));
}

// Levels past the table take the step from f20 as it stands at entry.
void field_update_shake_values(SwapCtx* ctx) {
  const float entry_f20 = ctx->cpu->fpr[20];
  const u32 frames = camera_addr(ctx, kShakeFrames);
  if (!camera_word(ctx, kShakeHold) && guest_read_s32(frames) >= guest_read_s32(camera_addr(ctx, kShakeLength))) {
    guest_write32(camera_addr(ctx, kShakeOn), 0);
    return;
  }
  const u32 level = camera_word(ctx, kShakeLevel);
  const float step = level < std::size(kShakeSteps) ? kShakeSteps[level] : entry_f20;
  for (u32 i = 0; i < 3; ++i) {
    const u32 r = game_nid(ctx, kNidRandom);
    guest_write_float(camera_addr(ctx, kShakeOffset + 4 * i), static_cast<float>((r & 0xFFFF) % 10) * step);
  }
  guest_write32(frames, guest_read32(frames) + 1);
}

// A vertex: u32 colour, s16 x, y, z, two zero bytes.
void write_vertex(u32 v, u32 colour, u16 x, u16 y, u16 z) {
  guest_write32(v, colour);
  guest_write16(v + 4, x);
  guest_write16(v + 6, y);
  guest_write16(v + 8, z);
  guest_write16(v + 10, 0);
}

// The cursor lives in a stack word the display-memory call may advance.
void field_draw_fade_quad(SwapCtx* ctx) {
  const u32 h = swap_arg(ctx, 0), depth = swap_arg(ctx, 1) & 0xFFFF, colour = swap_arg(ctx, 2);
  GuestScratch cursor(ctx, 16);
  guest_write32(cursor.addr, h);
  const u32 b = game_nid(ctx, kNidDisplayMemory, cursor.addr, 24);
  if (b) {  // no display memory: nothing to fill rather than a write at address 0
    write_vertex(b, colour, 0, 0, static_cast<u16>(depth));
    write_vertex(b + 12, colour, kScreenW, kScreenH, static_cast<u16>(depth));
  }
  swap_ret(ctx, game_rel(ctx, kDrawQuad, guest_read32(cursor.addr), b));
}

constexpr FieldChainStep kQuadState[] = {
    {0x5CBB9E43, {0, 2, 3}}, {0xF462EE6E, {4}}, {0xCABEA834, {0xFFFFFFFF}}, {0x4175E3DB, {9}}, {0x4175E3DB, {1}}};
constexpr FieldChainStep kQuadRestore[] = {{0xF462EE6E, {9}}, {0xF462EE6E, {1}}};

void field_draw_quad(SwapCtx* ctx) {
  const u32 h = swap_arg(ctx, 0), vertices = swap_arg(ctx, 1);
  u32 cursor = field_chain(ctx, h, kQuadState);
  cursor = game_nid(ctx, kNidDrawVertices, cursor, 6, 0x80011C, 2, 0, vertices);
  swap_ret(ctx, field_chain(ctx, cursor, kQuadRestore));
}

void swaps_init_field_d() {
  field_register("libfield.CameraVector", 0x150CC, field_camera_vector);
  field_register("libfield.SceneStateList", 0x15010, field_scene_state_list);
  field_register("libfield.DrawShakeScene", 0x14FC0, field_draw_shake_scene);
  field_register("libfield.DrawFadeQuad", 0x1503C, field_draw_fade_quad);
  field_register("libfield.SetupLight", kSetupLight, field_setup_light);
  field_register("libfield.UpdateShakeValues", kUpdateShakeValues, field_update_shake_values);
  field_register("libfield.SetupLookAt", kSetupLookAt, field_setup_look_at);
  field_register("libfield.UpdateShake", 0x14F9C, field_update_shake);
  field_register("libfield.DrawQuad", kDrawQuad, field_draw_quad);
  field_register("libfield.SetupCamera3D", kSetupCamera3D, field_setup_camera_3d);
}
HM_STARTUP(swaps_init_field_d);

}  // namespace
