// The DP counter: a label with the current amount in small digits that slides
// onto the screen, and a floating change number in big digits that shows, flies
// into the counter and shrinks; then the counter counts to its new amount with
// a ticking sound while its last digits roll at random.
//
// Game code that is not replaced moves the counter into phase 3 with a change,
// a step and a target; everything else runs here, once per frame.
#include "swaps/field/field_data.h"

namespace {

// FieldDpCounter's fields.
constexpr u32 kFloatFrames = 0x00, kPhase = 0x04, kValue = 0x08, kTarget = 0x0C, kChange = 0x10, kStep = 0x14;
// Each of these is an x, y float pair. InitDp writes the counter's from and to points; the change
// number's start point is not written in this file.
constexpr u32 kFrom = 0x18, kTo = 0x20, kFloatFrom = 0x28, kBlink = 0x30, kBlinkPeriod = 0x34, kBlinkOff = 0x38;
// The counter's position and the change number's position are x, y float pairs that the lerp call
// fills. The change number's scale ends at byte 92, which is FieldDpCounter::used, so InitDp's
// zeroing covers every field here.
constexpr u32 kTexture = 0x3C, kPosition = 0x40, kSlideT = 0x48, kFloatPosition = 0x4C, kFlyT = 0x54,
              kFloatScale = 0x58;

// Usual run: StartDpAnimation sets phase 1, which slides in and ends in 2. Game code then sets 3,
// which holds, then flies (4), then counts (5), then returns to 2. Phase 0 draws nothing.
enum Phase : u32 { kHidden = 0, kSlidingIn = 1, kIdle = 2, kShown = 3, kFlying = 4, kCounting = 5 };

// Module image: sprite rectangles (s16 u, v, width, height) and offsets (s32 x, y).
constexpr u32 kLabelSprite = 0x35C28, kSmallDigits = 0x35C30, kMinusSprite = 0x35C38;
// The big digits are 8-byte entries, one per digit: s32 u, then s32 v. Their size is fixed by the
// two constants below.
constexpr u32 kLabelOffset = 0x35C40, kDigitOffset = 0x35C48, kBigDigits = 0x35C50, kNumberFormat = 0x39AD8;
constexpr s32 kBigDigitWidth = 40, kBigDigitHeight = 48;

constexpr u32 kNidAmount = 0x02D2A1D5, kNidLerp = 0x006C8EE8, kNidFrameWord = 0xB2B9FEFA, kNidPlaySound = 0x2AE3C0AD;
constexpr u32 kNidColour = 0xCABEA834, kNidSheet = 0x9EA6989A, kNidSpriteSize = 0x8EA6B1E7, kNidSprite = 0xFDD168CA;
constexpr u32 kNidSpriteMode = 0xF17C5C28;
constexpr u32 kNidDivide = 0x317716E5, kNidPower = 0x424598D9, kNidFloor = 0x0A0CC3A4, kNidRandom = 0x74510178;
constexpr u32 kTickSound = 25118;
// Module offsets of the routines registered at the end of the file; game_rel also calls the
// routines at these offsets.
constexpr u32 kUpdateDpCounter = 0x14650, kUpdateDpFloat = 0x14A3C, kDigitCount = 0x14F3C;
constexpr u32 kDrawDpCounter = 0x147A8, kDrawDpFloat = 0x14B3C, kDrawDigits = 0x14DB0, kDrawBigDigit = 0x14CD4;
constexpr u32 kWhite = 0xFFFFFFFFu, kLabelColour = 0xFF00FFFFu, kFloatColour = 0xFF0000FFu;
// Consecutive digits sit width plus this gap apart. For big digits at scale 1 that is 40 - 2 = 38,
// the same 38 that places the minus sign.
constexpr s32 kDigitGap = -2;
// Small digits are cut from one strip of equal cells; big digits come from a per-digit table.
constexpr u32 kStyleSmall = 0, kStyleBig = 1;

// Every counter field is addressed from the module base, so it follows wherever the module is
// loaded.
u32 dp(const SwapCtx* ctx, u32 field) { return field_addr<FieldDpCounter>(ctx, field); }
u32 dp_word(const SwapCtx* ctx, u32 field) { return guest_read32(dp(ctx, field)); }
s32 dp_int(const SwapCtx* ctx, u32 field) { return guest_read_s32(dp(ctx, field)); }
float dp_float(const SwapCtx* ctx, u32 field) { return guest_read_float(dp(ctx, field)); }
void set_dp(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(dp(ctx, field), v); }

s32 image_s16(const SwapCtx* ctx, u32 offset) { return guest_read_s16(swap_mod(ctx, offset)); }
s32 image_s32(const SwapCtx* ctx, u32 offset) { return guest_read_s32(swap_mod(ctx, offset)); }

// The word the frame counter NID points at; a null pointer reads as 0.
u32 frame_word(SwapCtx* ctx) { return field_read_through(game_nid(ctx, kNidFrameWord), 0); }

// One approach step: the position from the progress before the step, then the
// progress (read again after the call) moves on, or the phase does at 1.0.
// Phase 4 sets the change number's scale from that progress before the test.
void approach_step(SwapCtx* ctx, u32 t_field, u32 moving, u32 start, u32 next_phase, bool scales) {
  // The progress is handed over as the float argument; the lerp call gets the destination, the
  // start point, and the end point (the counter's to point) as addresses.
  game_fargs(ctx, {dp_float(ctx, t_field)});
  game_nid(ctx, kNidLerp, dp(ctx, moving), dp(ctx, start), dp(ctx, kTo));
  const float t = dp_float(ctx, t_field);
  // Progress 0 gives scale 1.0 and progress 1.0 gives 0.25, so the flying number shrinks to a
  // quarter.
  if (scales) guest_write_float(dp(ctx, kFloatScale), -0.75f * t + 1.0f);
  if (t >= 1.0f) return set_dp(ctx, kPhase, next_phase);
  // Progress grows as 1.1·t + 0.1: 0, 0.1, 0.21, 0.331, 0.4641, 0.61051, 0.7716, 0.9487, then
  // 1.1436, clamped to 1.0. So nine calls from 0 end in the phase change, and the last lerp runs
  // at exactly 1.0.
  const float next = (t * 0.1f + 0.1f) + t;
  guest_write_float(dp(ctx, t_field), next > 1.0f ? 1.0f : next);
}

// The four arguments are integer screen coordinates, stored as floats. Zeroing sets the phase to
// hidden, the texture to 0, both progress values to 0 and the scale to 0.
void field_init_dp(SwapCtx* ctx) {
  const s32 from_x = swap_arg(ctx, 0), from_y = swap_arg(ctx, 1), to_x = swap_arg(ctx, 2), to_y = swap_arg(ctx, 3);
  guest_zero(dp(ctx, 0), FieldDpCounter::used);
  guest_write_float(dp(ctx, kFrom), static_cast<float>(from_x));
  guest_write_float(dp(ctx, kFrom + 4), static_cast<float>(from_y));
  guest_write_float(dp(ctx, kTo), static_cast<float>(to_x));
  guest_write_float(dp(ctx, kTo + 4), static_cast<float>(to_y));
  // The amount call is made twice; value and target start equal, so counting has nothing to do
  // until game code changes the target.
  set_dp(ctx, kValue, game_nid(ctx, kNidAmount));
  set_dp(ctx, kTarget, game_nid(ctx, kNidAmount));
}

// A texture of 0 makes DrawDp return the cursor without drawing.
void field_set_dp_texture(SwapCtx* ctx) { set_dp(ctx, kTexture, swap_arg(ctx, 0)); }

// Returns 1 only in the idle phase; a hidden counter reads as not done.
void field_dp_done(SwapCtx* ctx) { swap_ret(ctx, dp_word(ctx, kPhase) == kIdle ? 1 : 0); }

void field_start_dp_animation(SwapCtx* ctx) { set_dp(ctx, kPhase, kSlidingIn); }

// The counter update runs before the change number's update. A phase the float sets, such as
// counting, is therefore first acted on in the next frame.
void field_update_dp(SwapCtx* ctx) {
  game_rel(ctx, kUpdateDpCounter);
  swap_ret(ctx, game_rel(ctx, kUpdateDpFloat));
}

void count_step(SwapCtx* ctx) {
  const s32 value = dp_int(ctx, kValue), target = dp_int(ctx, kTarget);
  // A value already at its target goes idle at once, without a tick.
  if (value == target) return set_dp(ctx, kPhase, kIdle);
  // Plays the tick on frames whose frame word is a multiple of 3, so at most every third frame.
  if (frame_word(ctx) % 3 == 0) game_nid(ctx, kNidPlaySound, kTickSound);
  const s32 step = dp_int(ctx, kStep);
  const s32 next = guest_add(value, step);
  set_dp(ctx, kValue, static_cast<u32>(next));
  // An overshoot is pulled back to the target. Example: value 100, target 250, step 60 gives 160,
  // 220, 280, and 280 becomes 250 with the phase set to idle.
  if ((step > 0 && next > target) || (step < 0 && next < target)) {
    set_dp(ctx, kValue, static_cast<u32>(target));
    set_dp(ctx, kPhase, kIdle);
  }
}

void field_update_dp_counter(SwapCtx* ctx) {
  // The phase is read once, so a phase change made by this step is not acted on until the next
  // call.
  const u32 phase = dp_word(ctx, kPhase);
  if (phase == kSlidingIn) approach_step(ctx, kSlideT, kPosition, kFrom, kIdle, false);
  if (phase == kCounting) count_step(ctx);
}

void field_update_dp_float(SwapCtx* ctx) {
  const u32 phase = dp_word(ctx, kPhase);
  if (phase == kShown) {
    // The frame count goes 0 to 10 over ten calls; the eleventh call sees 10 > 9 and starts the
    // flight.
    if (dp_int(ctx, kFloatFrames) > 9) return set_dp(ctx, kPhase, kFlying);
    set_dp(ctx, kFloatFrames, static_cast<u32>(guest_add(dp_int(ctx, kFloatFrames), 1)));
    // While shown, the scale is reset to 1.0 and the position is copied from the start point on
    // every frame, so the flight begins from there at full size.
    guest_write_float(dp(ctx, kFloatScale), 1.0f);
    guest_copy(dp(ctx, kFloatPosition), dp(ctx, kFloatFrom), 8);
  }
  // The flight lerps from the change number's start toward the counter's to point, not toward its
  // current position.
  if (phase == kFlying) approach_step(ctx, kFlyT, kFloatPosition, kFloatFrom, kCounting, true);
}

// Counts by tenths in single precision, as the game does: 2147483647 and
// 999999999 both give 10 because float(n) rounds up.
void field_digit_count(SwapCtx* ctx) {
  // Example: 123 gives 12.3 → 12, then 1.2 → 1, then 0.1 → 0, so the count is 3. Zero and negative
  // numbers give 0.
  s32 n = static_cast<s32>(swap_arg(ctx, 0));
  u32 count = 0;
  while (n > 0) {
    n = field_float_to_int(static_cast<float>(n) * 0.1f);
    ++count;
  }
  swap_ret(ctx, count);
}

void field_draw_dp(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  // Without a texture, the cursor comes back unchanged.
  if (!dp_word(ctx, kTexture)) return swap_ret(ctx, h);
  h = game_nid(ctx, 0x5CBB9E43, h, 0, 2, 3);
  h = game_nid(ctx, 0xF462EE6E, h, 4);
  h = game_nid(ctx, 0xC8DF61CD, h, 6, 0, 255);
  h = game_nid(ctx, 0xF462EE6E, h, 0);
  h = game_nid(ctx, 0x4175E3DB, h, 1);
  h = game_nid(ctx, 0xF462EE6E, h, 9);
  h = game_nid(ctx, 0x572A577B, h, 3);
  h = game_nid(ctx, 0x09794DF0, h, 0, 1);
  h = game_nid(ctx, kNidSpriteMode, h);
  h = game_nid(ctx, 0xE6E4401F, h);
  // The counter is drawn before the change number; each takes the cursor and hands the advanced
  // one on.
  h = game_rel(ctx, kDrawDpCounter, h);
  swap_ret(ctx, game_rel(ctx, kDrawDpFloat, h));
}

// Hidden during the first blink_off frames of every blink period.
bool blinked_off(SwapCtx* ctx) {
  const u32 period = dp_word(ctx, kBlinkPeriod);
  // A period of 0 is treated as no blinking, which also keeps the modulus below from dividing by
  // zero. Example: period 30 and off 10 hide frames 0 to 9 of every 30.
  if (!dp_word(ctx, kBlink) || !period) return false;
  return static_cast<s32>(frame_word(ctx) % period) < dp_int(ctx, kBlinkOff);
}

// A position field plus an offset from the module image, as a guest integer.
s32 offset_position(const SwapCtx* ctx, u32 offset, u32 field) {
  // The sum is truncated toward zero.
  return field_float_to_int(static_cast<float>(image_s32(ctx, offset)) + dp_float(ctx, field));
}

// The rolling amount while counting: the last DigitCount(change / 10) digits
// of value replaced by random ones. A modulus of 0 shows the value as it is;
// value mod -1 is 0.
s32 rolling_amount(SwapCtx* ctx) {
  // Example: a change of 250 gives 25, DigitCount 2, m = 100, so 1234 shows as 1200 plus a random
  // 0 to 99. A change below 10, or a negative one, gives 0 digits, m = 1, and the value unchanged.
  game_fargs(ctx, {static_cast<float>(dp_int(ctx, kChange)) * 0.1f});
  game_nid(ctx, kNidDivide);
  const s32 digits = static_cast<s32>(game_rel(ctx, kDigitCount, field_float_to_int(game_f0(ctx))));
  game_fargs(ctx, {10.0f, static_cast<float>(digits)});
  game_nid(ctx, kNidPower);
  game_fargs(ctx, {game_f0(ctx)});
  game_nid(ctx, kNidFloor);
  const s32 m = field_float_to_int(game_f0(ctx));
  // The random call comes before the zero test, so one number is drawn on every call.
  const u32 r = game_nid(ctx, kNidRandom);
  const s32 value = dp_int(ctx, kValue);
  if (m == 0) return value;
  const s32 kept = guest_sub(value, guest_rem(value, m));
  return guest_add(kept, static_cast<s32>((r & 0xFFFFu) % static_cast<u32>(m)));
}

s32 amount_to_print(SwapCtx* ctx) {
  // Shown and flying print the value before it counts; hidden, sliding and idle print the amount
  // read afresh.
  switch (dp_word(ctx, kPhase)) {
    case kShown:
    case kFlying: return dp_int(ctx, kValue);
    case kCounting: return rolling_amount(ctx);
    default: return static_cast<s32>(game_nid(ctx, kNidAmount));
  }
}

void field_draw_dp_counter(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  // Hidden or blinked off: the cursor comes back unchanged.
  if (dp_word(ctx, kPhase) == kHidden || blinked_off(ctx)) return swap_ret(ctx, h);
  h = game_nid(ctx, kNidColour, h, kWhite);
  h = game_nid(ctx, kNidSheet, h, dp_word(ctx, kTexture));
  h = game_nid(ctx, kNidColour, h, kLabelColour);
  const s32 w = image_s16(ctx, kLabelSprite + 4), ht = image_s16(ctx, kLabelSprite + 6);
  // Width and height are passed twice. DrawBigDigit passes the size and then the scaled size, so
  // the label is drawn unscaled.
  h = game_nid(ctx, kNidSpriteSize, h, w, ht, w, ht);
  h = game_nid(ctx, kNidSprite, h, offset_position(ctx, kLabelOffset, kPosition),
               offset_position(ctx, kLabelOffset + 4, kPosition + 4), 0, image_s16(ctx, kLabelSprite),
               image_s16(ctx, kLabelSprite + 2));
  h = game_nid(ctx, kNidColour, h, kWhite);
  GuestScratch text(ctx, 256);
  const s32 amount = amount_to_print(ctx);
  // The amount is formatted with the module image's format string into the 256-byte scratch
  // buffer.
  game_import(ctx, "sprintf", text.addr, swap_mod(ctx, kNumberFormat), amount);
  game_fargs(ctx, {1.0f});
  swap_ret(ctx, game_rel(ctx, kDrawDigits, h, text.addr, offset_position(ctx, kDigitOffset, kPosition),
                         offset_position(ctx, kDigitOffset + 4, kPosition + 4), 0, kDigitGap, kStyleSmall, 0));
}

void field_draw_dp_float(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  const u32 phase = dp_word(ctx, kPhase);
  // The change number is drawn only while it is shown or flying.
  if (phase != kShown && phase != kFlying) return swap_ret(ctx, h);
  h = game_nid(ctx, kNidColour, h, kFloatColour);
  h = game_nid(ctx, kNidSheet, h, dp_word(ctx, kTexture));
  GuestScratch text(ctx, 256);
  const s32 change = dp_int(ctx, kChange);
  const u32 format = swap_mod(ctx, kNumberFormat);
  if (change < 0) {
    game_import(ctx, "sprintf", text.addr, format, guest_neg(change));
    const s32 k = static_cast<s32>(game_import(ctx, "strlen", text.addr));
    const float scale = dp_float(ctx, kFloatScale);
    // The digits are drawn right to left from x, each 38·scale apart, so subtracting 38·scale·k
    // puts the minus sign one step left of the first digit. Example: scale 1 and "25" place it 76
    // left of x.
    const float x = (static_cast<float>(image_s32(ctx, kDigitOffset)) + dp_float(ctx, kFloatPosition)) -
                    (scale * 38.0f) * static_cast<float>(k);
    game_fargs(ctx, {scale});
    h = game_rel(ctx, kDrawBigDigit, h, field_float_to_int(x), offset_position(ctx, kDigitOffset + 4, kFloatPosition + 4),
                 0, image_s16(ctx, kMinusSprite), image_s16(ctx, kMinusSprite + 2), image_s16(ctx, kMinusSprite + 4),
                 image_s16(ctx, kMinusSprite + 6));
  } else {
    game_import(ctx, "sprintf", text.addr, format, change);
  }
  game_fargs(ctx, {dp_float(ctx, kFloatScale)});
  swap_ret(ctx, game_rel(ctx, kDrawDigits, h, text.addr, offset_position(ctx, kDigitOffset, kFloatPosition),
                         offset_position(ctx, kDigitOffset + 4, kFloatPosition + 4), 0, kDigitGap, kStyleBig, 0));
}

struct DigitCell {
  // A zeroed cell is what an unknown style draws as its first digit.
  s32 u = 0, v = 0, width = 0, height = 0;
};

// Cell of digit d in a style; any other style keeps the previous cell.
DigitCell digit_cell(const SwapCtx* ctx, u32 style, s32 d, DigitCell previous) {
  if (style == kStyleSmall) {
    const s32 width = image_s16(ctx, kSmallDigits + 4);
    // Example: digit 3 starts three cell widths right of the strip's u; v, width and height come
    // from the strip's rectangle.
    return {guest_add(image_s16(ctx, kSmallDigits), guest_mul(width, d)), image_s16(ctx, kSmallDigits + 2), width,
            image_s16(ctx, kSmallDigits + 6)};
  }
  if (style == kStyleBig) {
    const u32 entry = kBigDigits + 8u * static_cast<u32>(d);
    return {image_s32(ctx, entry), image_s32(ctx, entry + 4), kBigDigitWidth, kBigDigitHeight};
  }
  return previous;
}

void field_draw_digits(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  const u32 s = swap_arg(ctx, 1);
  const s32 x = swap_arg(ctx, 2);
  const u32 y = swap_arg(ctx, 3), z = swap_arg(ctx, 4);
  const s32 gap = swap_arg(ctx, 5);
  const u32 style = swap_arg(ctx, 6);
  const float scale = swap_farg(ctx, 0);
  const s32 k = static_cast<s32>(game_import(ctx, "strlen", s));
  // An empty string draws nothing and returns the cursor.
  if (k <= 0) return swap_ret(ctx, h);
  DigitCell cell;
  for (s32 i = 0; i < k; ++i) {
    // Reads the characters from last to first and subtracts '0' (48) to get each digit.
    const s32 d = guest_read_s8(s + static_cast<u32>(k - 1 - i)) - 48;
    cell = digit_cell(ctx, style, d, cell);
    game_fargs(ctx, {scale});
    // Example: the big style at scale 0.25 gives (−2 + 40)·0.25 = 9.5, truncated to 9.
    const s32 step = field_float_to_int(static_cast<float>(guest_add(gap, cell.width)) * scale);
    // Digit i sits step·i left of x, so the number's last character lands at x and the rest extend
    // leftwards.
    h = game_rel(ctx, kDrawBigDigit, h, guest_sub(x, guest_mul(step, i)), y, z, cell.u, cell.v, cell.width, cell.height);
  }
  swap_ret(ctx, h);
}

void field_draw_big_digit(SwapCtx* ctx) {
  u32 h = swap_arg(ctx, 0);
  const u32 x = swap_arg(ctx, 1), y = swap_arg(ctx, 2), z = swap_arg(ctx, 3), u = swap_arg(ctx, 4), v = swap_arg(ctx, 5);
  const s32 width = swap_arg(ctx, 6), height = swap_arg(ctx, 7);
  const float scale = swap_farg(ctx, 0);
  h = game_nid(ctx, kNidSpriteMode, h, 1, 1);
  // The destination size is the source size times the scale, truncated. Example: 40 by 48 at scale
  // 0.25 gives 10 by 12.
  h = game_nid(ctx, kNidSpriteSize, h, width, height, field_float_to_int(static_cast<float>(width) * scale),
               field_float_to_int(static_cast<float>(height) * scale));
  swap_ret(ctx, game_nid(ctx, kNidSprite, h, x, y, z, u, v));
}

// Each name is bound to the module offset of the routine it replaces; the offsets shared with the
// constants above are also the game_rel targets.
void swaps_init_field_e() {
  field_register("libfield.InitDp", 0x142F8, field_init_dp);
  field_register("libfield.SetDpTexture", 0x144D4, field_set_dp_texture);
  field_register("libfield.DpDone", 0x145F4, field_dp_done);
  field_register("libfield.StartDpAnimation", 0x14608, field_start_dp_animation);
  field_register("libfield.UpdateDp", 0x143D4, field_update_dp);
  field_register("libfield.UpdateDpCounter", kUpdateDpCounter, field_update_dp_counter);
  field_register("libfield.UpdateDpFloat", kUpdateDpFloat, field_update_dp_float);
  field_register("libfield.DigitCount", kDigitCount, field_digit_count);
  field_register("libfield.DrawDp", 0x143F8, field_draw_dp);
  field_register("libfield.DrawDpCounter", kDrawDpCounter, field_draw_dp_counter);
  field_register("libfield.DrawDpFloat", kDrawDpFloat, field_draw_dp_float);
  field_register("libfield.DrawDigits", kDrawDigits, field_draw_digits);
  field_register("libfield.DrawBigDigit", kDrawBigDigit, field_draw_big_digit);
}
HM_STARTUP(swaps_init_field_e);

}  // namespace
