// The fields of FieldHud that the HUD's update and drawing share, and the
// records inside it: slides, the flying DP marker and the blink.
#pragma once

#include "swaps/field/field_data.h"

// Offsets inside FieldHud.
struct Hud {
  static constexpr u32 active = 0x000, textures = 0x004, name_text = 0x010, counters = 0x014, bar_length = 0x020,
                       frame = 0x024, calendar_slide = 0x070, calendar_xy = 0x08C, date_slide = 0x0F8,
                       weekday_slide = 0x108, d_slide = 0x118, dp_fly = 0x128, counters_slide = 0x14C,
                       badge_slide = 0x15C, badge_xy = 0x178, blink = 0x1E4, badge_number_hidden = 0x1FC;
};
static_assert(FieldHud::offset + Hud::frame == 0x7CF030);
static_assert(FieldHud::offset + Hud::blink == 0x7CF1F0);
static_assert(Hud::badge_number_hidden + 4 <= FieldHud::size);

// 16 bytes: progress 0.0 at the table's first point, 1.0 at its second.
struct FieldSlide {
  static constexpr u32 state = 0x0, x = 0x4, y = 0x8, progress = 0xC;
};
enum SlideState : u32 { kSlideHidden = 0, kSlidingIn = 1, kSlideShown = 2, kSlidingOut = 3 };

// 36 bytes; the flight ends at the D marker's position plus (20, 5).
struct FieldDpFly {
  static constexpr u32 state = 0x00, start = 0x04, current = 0x0C, progress = 0x18, fade = 0x1C, wait = 0x20;
};
enum FlyState : u32 { kFlyIdle = 0, kFlyWaiting = 1, kFlyFlying = 2 };

// 20 bytes; target names the element that blinks (0 the frame .. 6 the D marker group).
struct FieldHudBlink {
  static constexpr u32 enabled = 0x00, on = 0x04, target = 0x08, period = 0x0C, hidden = 0x10;
};
