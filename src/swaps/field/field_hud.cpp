// The field HUD's state: its start, its per-frame update, and the slides that
// carry each group of the HUD (calendar, date box and clocks, weekday box, the
// D marker, badge icons, counters) onto the screen and, for the last two, off
// it again; also the flying DP marker and the blinking of one element.
//
// Progress moves in single precision: each step adds a tenth of the progress
// plus 0.1, so a slide takes eight steps in and seven out. The position is
// always computed from the progress before the step.
#include "swaps/field/field_hud.h"

namespace {

constexpr u32 kNidLerp = 0x006C8EE8, kNidAddVector = 0xAA6E3AEA, kNidFrameWord = 0xB2B9FEFA;
constexpr u32 kNidFrameSetup = 0x30FECAEF;

// The module's own functions.
constexpr u32 kHeapHandle = 0x7F10, kSystemSprite = 0x8150, kProgressStage = 0x8F18;
constexpr u32 kShowCalendarGroup = 0xEEF4, kShowCounters = 0x1103C, kShowBadge = 0x113B8;
constexpr u32 kUpdateSlideCalendar = 0xF000, kUpdateSlideDate = 0xF114, kUpdateSlideWeekday = 0x10698;
constexpr u32 kUpdateSlideD = 0x10944, kUpdateSlideCounters = 0x1104C, kUpdateSlideBadge = 0x11490;
constexpr u32 kShowDate = 0xF104, kShowWeekday = 0x10688, kShowSlideD = 0x10934, kUpdateDpFly = 0x10C58;

// Slide tables in the module image (first point, second point) and the date
// box's offset in progress stages 2 and 3.
constexpr u32 kCalendarTable = 0x39A4C, kDateTable = 0x39A5C, kWeekdayTable = 0x39A80, kDTable = 0x39A90;
constexpr u32 kCountersTable = 0x39AA0, kBadgeTable = 0x39AB8, kStageOffset = 0x39A6C;

constexpr u32 kSystemSpriteIds[] = {0, 1, 19};

u32 hud(const SwapCtx* ctx, u32 field) { return field_addr<FieldHud>(ctx, field); }
u32 hud_word(const SwapCtx* ctx, u32 field) { return guest_read32(hud(ctx, field)); }
void set_hud(const SwapCtx* ctx, u32 field, u32 v) { guest_write32(hud(ctx, field), v); }

float advanced(float p) {
  const float next = p + (p * 0.1f + 0.1f);
  return next > 1.0f ? 1.0f : next;
}
float retreated(float p) {
  const float next = p - (p * 0.1f + 0.1f);
  return next < 0.0f ? 0.0f : next;
}

// The slide's position at its progress, between the table's two points (copied to the stack).
void field_slide_lerp(SwapCtx* ctx, u32 slide, u32 table) {
  GuestScratch points(ctx, 16);
  guest_copy(points.addr, swap_mod(ctx, table), 16);
  game_fargs(ctx, {guest_read_float(slide + FieldSlide::progress)});
  game_nid(ctx, kNidLerp, slide + FieldSlide::x, points.addr, points.addr + 8);
}

// In stages 2 and 3 the date box sits lower by the image's offset vector.
void apply_stage_offset(SwapCtx* ctx, u32 slide) {
  if (game_rel(ctx, kProgressStage) - 2u > 1u) return;
  GuestScratch offset(ctx, 16);
  guest_copy(offset.addr, swap_mod(ctx, kStageOffset), 8);
  game_nid(ctx, kNidAddVector, slide + FieldSlide::x, slide + FieldSlide::x, offset.addr);
}

// Progress towards 1.0, read again after the position's calls; state 2 on the step after it reached 1.0.
void step_in(u32 slide) {
  const float p = guest_read_float(slide + FieldSlide::progress);
  if (p >= 1.0f) return guest_write32(slide + FieldSlide::state, kSlideShown);
  guest_write_float(slide + FieldSlide::progress, advanced(p));
}

void field_update_slide_in(SwapCtx* ctx, u32 slide_field, u32 table, bool stage_offset) {
  const u32 slide = hud(ctx, slide_field);
  if (guest_read32(slide + FieldSlide::state) != kSlidingIn) return;
  field_slide_lerp(ctx, slide, table);
  if (stage_offset) apply_stage_offset(ctx, slide);
  step_in(slide);
}

void field_update_slide_twoway(SwapCtx* ctx, u32 slide_field, u32 table) {
  const u32 slide = hud(ctx, slide_field);
  const u32 state = guest_read32(slide + FieldSlide::state);
  if (state == kSlidingIn) {
    field_slide_lerp(ctx, slide, table);
    return step_in(slide);
  }
  if (state != kSlidingOut) return;
  field_slide_lerp(ctx, slide, table);
  const float p = guest_read_float(slide + FieldSlide::progress);
  if (p <= 0.0f) return guest_write32(slide + FieldSlide::state, kSlideHidden);
  guest_write_float(slide + FieldSlide::progress, retreated(p));
}

// The slide's position as two 16-bit integers.
void store_xy(const SwapCtx* ctx, u32 slide_field, u32 xy_field) {
  const u32 slide = hud(ctx, slide_field);
  field_store_low_half(hud(ctx, xy_field), guest_read_float(slide + FieldSlide::x));
  field_store_low_half(hud(ctx, xy_field + 2), guest_read_float(slide + FieldSlide::y));
}

void field_update_slide_calendar(SwapCtx* ctx) {
  field_update_slide_in(ctx, Hud::calendar_slide, kCalendarTable, false);
  store_xy(ctx, Hud::calendar_slide, Hud::calendar_xy);
}
void field_update_slide_date(SwapCtx* ctx) { field_update_slide_in(ctx, Hud::date_slide, kDateTable, true); }
void field_update_slide_weekday(SwapCtx* ctx) {
  field_update_slide_in(ctx, Hud::weekday_slide, kWeekdayTable, false);
}
void field_update_slide_d(SwapCtx* ctx) { field_update_slide_in(ctx, Hud::d_slide, kDTable, false); }
void field_update_slide_counters(SwapCtx* ctx) {
  field_update_slide_twoway(ctx, Hud::counters_slide, kCountersTable);
}
void field_update_slide_badge(SwapCtx* ctx) {
  field_update_slide_twoway(ctx, Hud::badge_slide, kBadgeTable);
  store_xy(ctx, Hud::badge_slide, Hud::badge_xy);
}

void field_hide_badge(SwapCtx* ctx) {
  const u32 state = hud(ctx, Hud::badge_slide + FieldSlide::state);
  if (guest_read32(state) != kSlidingOut) guest_write32(state, kSlidingOut);
}

void field_pass_list(SwapCtx* ctx) { swap_ret(ctx, swap_arg(ctx, 0)); }

void show(const SwapCtx* ctx, u32 slide_field) { set_hud(ctx, slide_field + FieldSlide::state, kSlidingIn); }
void field_show_date(SwapCtx* ctx) { show(ctx, Hud::date_slide); }
void field_show_weekday(SwapCtx* ctx) { show(ctx, Hud::weekday_slide); }
void field_show_slide_d(SwapCtx* ctx) { show(ctx, Hud::d_slide); }

void field_start_hud(SwapCtx* ctx) {
  const u32 mode = swap_arg(ctx, 0);
  game_nid(ctx, kNidFrameSetup, hud(ctx, Hud::frame), game_rel(ctx, kHeapHandle));
  for (u32 i = 0; i < 3; ++i) set_hud(ctx, Hud::textures + 4 * i, game_rel(ctx, kSystemSprite, kSystemSpriteIds[i]));
  if (mode == 0) game_rel(ctx, kShowCalendarGroup);
  if (mode <= 1) {
    game_rel(ctx, kShowDate);
    game_rel(ctx, kShowWeekday);
    game_rel(ctx, kShowSlideD);
  }
  if (mode == 0) {
    game_rel(ctx, kShowCounters);
    game_rel(ctx, kShowBadge);
  }
  set_hud(ctx, Hud::active, 1);
}

constexpr u32 kHudSlideUpdates[] = {kUpdateSlideCalendar, kUpdateSlideDate, kUpdateSlideWeekday, kUpdateSlideD,
                                    kUpdateDpFly,         kUpdateSlideCounters, kUpdateSlideBadge};

// The blinking element is off during the first `hidden` ticks of each period;
// a null tick counter reads as 0.
void field_update_hud(SwapCtx* ctx) {
  if (!hud_word(ctx, Hud::active)) return;
  for (u32 off : kHudSlideUpdates) game_rel(ctx, off, 0);
  const u32 blink = hud(ctx, Hud::blink);
  if (!guest_read32(blink + FieldHudBlink::enabled)) return;
  const u32 counter = field_read_through(game_nid(ctx, kNidFrameWord, 0), 0);
  const u32 period = guest_read32(blink + FieldHudBlink::period);
  const bool off = period && static_cast<s32>(counter % period) < guest_read_s32(blink + FieldHudBlink::hidden);
  guest_write32(blink + FieldHudBlink::on, off ? 1 : 0);
}

// Waits ten steps, then flies to the D marker's position plus (20, 5), fading.
void field_update_dp_fly(SwapCtx* ctx) {
  const u32 fly = hud(ctx, Hud::dp_fly);
  const u32 state = guest_read32(fly + FieldDpFly::state);
  if (state == kFlyWaiting) {
    const s32 wait = guest_read_s32(fly + FieldDpFly::wait);
    if (wait > 9) return guest_write32(fly + FieldDpFly::state, kFlyFlying);
    return guest_write32(fly + FieldDpFly::wait, static_cast<u32>(guest_add(wait, 1)));
  }
  if (state != kFlyFlying) return;
  {
    GuestScratch end(ctx, 16);
    const u32 d = hud(ctx, Hud::d_slide);
    guest_write_float(end.addr, guest_read_float(d + FieldSlide::x) + 20.0f);
    guest_write_float(end.addr + 4, guest_read_float(d + FieldSlide::y) + 5.0f);
    game_fargs(ctx, {guest_read_float(fly + FieldDpFly::progress)});
    game_nid(ctx, kNidLerp, fly + FieldDpFly::current, fly + FieldDpFly::start, end.addr);
  }
  const float p = guest_read_float(fly + FieldDpFly::progress);
  guest_write_float(fly + FieldDpFly::fade, -0.75f * p + 1.0f);
  if (p >= 1.0f) return guest_write32(fly + FieldDpFly::state, kFlyIdle);
  guest_write_float(fly + FieldDpFly::progress, advanced(p));
}

void swaps_init_field_h() {
  field_register("libfield.UpdateSlideCalendar", kUpdateSlideCalendar, field_update_slide_calendar);
  field_register("libfield.UpdateSlideDate", kUpdateSlideDate, field_update_slide_date);
  field_register("libfield.UpdateSlideWeekday", kUpdateSlideWeekday, field_update_slide_weekday);
  field_register("libfield.UpdateSlideD", kUpdateSlideD, field_update_slide_d);
  field_register("libfield.UpdateSlideCounters", kUpdateSlideCounters, field_update_slide_counters);
  field_register("libfield.UpdateSlideBadge", kUpdateSlideBadge, field_update_slide_badge);
  field_register("libfield.HideBadge", 0xED44, field_hide_badge);
  field_register("libfield.PassList", 0xF0F4, field_pass_list);
  field_register("libfield.ShowDate", kShowDate, field_show_date);
  field_register("libfield.ShowWeekday", kShowWeekday, field_show_weekday);
  field_register("libfield.ShowSlideD", kShowSlideD, field_show_slide_d);
  field_register("libfield.StartHud", 0xEC14, field_start_hud);
  field_register("libfield.UpdateHud", 0xE94C, field_update_hud);
  field_register("libfield.UpdateDpFly", kUpdateDpFly, field_update_dp_fly);
}
HM_STARTUP(swaps_init_field_h);

}  // namespace
