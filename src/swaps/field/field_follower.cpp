// The follower: a character that walks after the player, heading each frame
// for where the player stood at the end of the last one, stepping around
// objects close in front of it and marking the map cells it leaves and enters.
#include <algorithm>

#include "swaps/field/field_data.h"

namespace {

constexpr u32 kNidSubtract = 0xE71B4A22, kNidAdd = 0xD3890ECB, kNidNormalize = 0x767DE7AB, kNidScale = 0xBA5DC138;
constexpr u32 kNidDot = 0x12DA0DE2, kNidCross = 0x44AF2C28, kNidClear = 0xC0028BAA;
constexpr u32 kNidRotation = 0x29D1B9D5, kNidRotateY = 0xD63C9E95, kNidTransform = 0x89EE81BB;

constexpr u32 kDrawObject = 0x1528, kAnimateObject = 0x13EC, kLength = 0x9140, kSteer = 0x1930;
constexpr u32 kNearbyObjects = 0x61D4, kMarkCell = 0x1967C, kMoveResult = 0x1840, kAfterStep = 0x18A50;

// FieldFollower's fields; the object at 0x10 is laid out as the player's.
constexpr u32 kLoadState1 = 0x00, kLoadState2 = 0x04, kActive = 0x08, kObject = 0x10, kArrivedA = 0x18,
              kArrivedB = 0x1C, kPosition = 0x24, kMoving = 0x30, kMoveResultWord = 0x34, kVelocity = 0x3C,
              kRunning = 0x98, kGoal = 0xA0;
// The player's object: position and running flag.
constexpr u32 kObjectPosition = 0x14, kObjectRunning = 0x88;
// The module image's two sideways steps.
constexpr u32 kSideStep1 = 0x39C18, kSideStep2 = 0x39C24;

constexpr u32 kCellLeft = 0, kCellEntered = 2;
constexpr s32 kNearbyRoom = 32;
constexpr float kWalkStep = 0.1f, kRunStep = 0.2f, kNearGoal = 1.0f, kStopDistance = 0.5f, kNearbyRadius = 0.5f;
constexpr float kQuarterTurn = 1.5707964f;

u32 follower(const SwapCtx* ctx, u32 field) { return field_addr<FieldFollower>(ctx, field); }

void field_follower_arrived(SwapCtx* ctx) {
  swap_ret(ctx, guest_read32(follower(ctx, kArrivedA)) && guest_read32(follower(ctx, kArrivedB)) ? 1 : 0);
}

void field_draw_follower(SwapCtx* ctx) {
  if (!field_read_through(guest_read32(follower(ctx, kLoadState1)), 0)) return;
  if (!field_read_through(guest_read32(follower(ctx, kLoadState2)), 0)) return;
  swap_ret(ctx, game_rel(ctx, kDrawObject, follower(ctx, kObject)));
}

// The scratch block's places, counted down from its top.
struct FollowerScratch {
  u32 v, w, list, count, m, q, r, u, side1, side2;
  explicit FollowerScratch(u32 top)
      : v(top - 0x18), w(top - 0x0C), list(top - 0x98), count(top - 0xFC), m(top - 0xEC), q(top - 0xE0),
        r(top - 0xD4), u(top - 0xF8), side1(top - 0xA4), side2(top - 0xB0) {}
};

struct Follower {
  SwapCtx* ctx;
  float step;  // into f12 before every call that takes it
  u32 position, velocity;

  float length(u32 vec) {
    game_rel(ctx, kLength, vec);
    return game_f0(ctx);
  }
  float dot(u32 a, u32 b) {
    game_nid(ctx, kNidDot, a, b);
    return game_f0(ctx);
  }
  void scale(u32 dst, u32 src) {
    game_fargs(ctx, {step});
    game_nid(ctx, kNidScale, dst, src);
  }
  void to_step(u32 vec) {
    game_nid(ctx, kNidNormalize, vec, vec);
    scale(vec, vec);
  }
  void mark_cell(u32 mark) {
    const auto cell = [&](u32 off) { return static_cast<u32>(field_float_to_int(guest_read_float(position + off) * 2.0f)); };
    game_rel(ctx, kMarkCell, cell(0), cell(8), mark);
  }
};

// Turns the way V aside for each listed object in front of the follower.
void avoid_objects(Follower& f, const FollowerScratch& s) {
  SwapCtx* ctx = f.ctx;
  f.to_step(s.v);
  game_fargs(ctx, {f.step});
  game_rel(ctx, kSteer, s.v, s.v, f.position);
  f.to_step(s.v);
  guest_copy(s.side1, swap_mod(ctx, kSideStep1), 12);
  guest_copy(s.side2, swap_mod(ctx, kSideStep2), 12);
  game_fargs(ctx, {kNearbyRadius});
  game_rel(ctx, kNearbyObjects, s.list, s.count, follower(ctx, kObject));
  // The count is read again before every object; the list has room for 32, so a larger count reads no further.
  const auto listed = [&] { return std::clamp(guest_read_s32(s.count), 0, kNearbyRoom); };
  for (s32 i = 0; i < listed(); ++i) {
    const u32 o = guest_read32(s.list + 4 * static_cast<u32>(i));
    game_nid(ctx, kNidSubtract, s.m, o + kObjectPosition, f.position);
    if (f.dot(s.m, s.v) < 0.0f) continue;  // behind the follower
    game_nid(ctx, kNidRotation, s.r, 0);
    game_fargs(ctx, {kQuarterTurn});
    game_nid(ctx, kNidRotateY, s.r, s.r);
    game_nid(ctx, kNidTransform, s.q, s.r, s.v);
    const float side = f.dot(s.m, s.q);
    if (side > 0.0f) game_nid(ctx, kNidCross, s.u, s.side2, s.m);
    else if (side < 0.0f) game_nid(ctx, kNidCross, s.u, s.side1, s.m);
    else game_nid(ctx, kNidClear, s.u, 0);
    f.dot(s.u, s.v);
    f.scale(s.u, s.u);
    guest_copy(s.v, s.u, 12);
  }
}

void step_forward(Follower& f, const FollowerScratch& s) {
  SwapCtx* ctx = f.ctx;
  f.to_step(s.v);
  guest_copy(f.velocity, s.v, 12);
  f.mark_cell(kCellLeft);
  game_nid(ctx, kNidAdd, f.position, f.position, f.velocity);
  f.mark_cell(kCellEntered);
  guest_write32(follower(ctx, kMoving), f.length(s.v) > 0.0f ? 1 : 0);
  guest_write32(follower(ctx, kMoveResultWord), game_rel(ctx, kMoveResult, f.velocity));
}

// Without a player object there is nothing to follow: it returns at once.
void field_update_follower(SwapCtx* ctx) {
  if (!guest_read32(follower(ctx, kActive))) return;
  if (!guest_read32(field_addr<FieldPlayer>(ctx, FieldPlayer::present))) return;
  const u32 player = field_addr<FieldPlayer>(ctx, FieldPlayer::object);
  const u32 running = guest_read32(player + kObjectRunning);
  guest_write32(follower(ctx, kRunning), running);
  Follower f{ctx, running ? kRunStep : kWalkStep, follower(ctx, kPosition), follower(ctx, kVelocity)};

  GuestScratch block(ctx, 336);
  const FollowerScratch s(block.addr + block.size);
  game_nid(ctx, kNidSubtract, s.v, follower(ctx, kGoal), f.position);
  guest_copy(s.w, s.v, 12);
  guest_write_float(s.v + 4, 0.0f);
  if (f.length(s.w) < kNearGoal) avoid_objects(f, s);
  if (f.length(s.w) < kStopDistance) guest_write32(follower(ctx, kMoving), 0);
  else step_forward(f, s);

  guest_copy(follower(ctx, kGoal), player + kObjectPosition, 12);
  game_rel(ctx, kAfterStep);
  swap_ret(ctx, game_rel(ctx, kAnimateObject, follower(ctx, kObject)));
}

void swaps_init_field_g() {
  field_register("libfield.FollowerArrived", 0x187E8, field_follower_arrived);
  field_register("libfield.DrawFollower", 0x186FC, field_draw_follower);
  field_register("libfield.UpdateFollower", 0x18304, field_update_follower);
}
HM_STARTUP(swaps_init_field_g);

}  // namespace
