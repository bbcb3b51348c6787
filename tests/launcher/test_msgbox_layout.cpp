// The dark message box's buttons and geometry at 96 and 144 DPI.
#include <gtest/gtest.h>

#include "launcher/msgbox_layout.h"

namespace {

// Each case gives the button ids msgbox_buttons returns for a type value, in order, and the
// indices of the default and cancel buttons; with a single button both indices are 0.
TEST(MsgBoxLayout, ButtonSetsAndDefaults) {
  struct Case {
    unsigned type;
    std::vector<int> ids;
    int default_index, cancel_index;
  } cases[] = {
      {0, {1}, 0, 0},
      {0x100, {1}, 0, 0},  // MB_DEFBUTTON2 with one button keeps the first
      {1, {1, 2}, 0, 1},
      {4 | 0x20 | 0x100, {6, 7}, 1, 1},
      {3, {1}, 0, 0},  // Yes/No/Cancel: a single OK
      {2, {1}, 0, 0},
  };
  for (const Case& c : cases) {
    MsgBoxLayout l = msgbox_buttons(c.type);
    std::vector<int> ids;
    // The ids are gathered into a vector so that one comparison checks both the count and the
    // order of the buttons.
    for (const MsgBoxButton& b : l.buttons) ids.push_back(b.id);
    EXPECT_EQ(ids, c.ids) << c.type;
    EXPECT_EQ(l.default_index, c.default_index) << c.type;
    EXPECT_EQ(l.cancel_index, c.cancel_index) << c.type;
  }
  // msgbox_icon_id returns 0 when the type value selects no icon.
  EXPECT_EQ(msgbox_icon_id(0x10), 32513);
  EXPECT_EQ(msgbox_icon_id(0x34), 32515);
  EXPECT_EQ(msgbox_icon_id(0x50), 0);
}

// With no icon and no text, the width is the 320 minimum. The single 100-wide button ends at the
// 22 margin, and the button row sits 14 into the 60-high band: (60 - 32) / 2.
TEST(MsgBoxLayout, EmptyTextIs320WideWithTheBand) {
  MsgBoxLayout l = msgbox_layout(0, 96, 0, 0);
  EXPECT_EQ(l.client_w, 320);
  EXPECT_EQ(l.client_h, 60 + 44);
  EXPECT_EQ(l.button_top, 44 + 14);
  EXPECT_EQ(l.first_button_left, 320 - 22 - 100);
  // A DPI below 96 is clamped to 96, so the layout does not shrink.
  l = msgbox_layout(0, 50, 0, 0);
  EXPECT_EQ(l.client_w, 320) << "below 96 DPI counts as 96";
}

TEST(MsgBoxLayout, IconTextAndButtons) {
  // Icon, a 400 x 20 text, Yes/No: width 22 + 48 + 400 + 22 = 492; the 32-high
  // icon is the content height, the text centred on it.
  MsgBoxLayout l = msgbox_layout(4 | 0x20, 96, 400, 20);
  // 70 is the 22 margin plus the 48 reserved for the icon. Two buttons span 210 (2 x 100 + 10),
  // one button_step of 110 apart.
  EXPECT_EQ(l.client_w, 492);
  EXPECT_EQ(l.client_h, 60 + 32 + 44);
  EXPECT_EQ(l.text_left, 70);
  // The 20-high text is centred on the 32-high icon: (32 - 20) / 2 = 6 below the margin.
  EXPECT_EQ(l.text_top, 22 + 6);
  EXPECT_EQ(l.first_button_left, 492 - 22 - 210);
  EXPECT_EQ(l.button_step, 110);
  // A tall text sets the height.
  l = msgbox_layout(0x10, 96, 100, 90);
  EXPECT_EQ(l.client_h, 60 + 90 + 44);
  EXPECT_EQ(l.text_top, 22);
}

// msgbox_scale gives value x dpi / 96, rounded half away from zero. For example, 22 at 120 DPI is
// 27.5, which rounds to 28, and -22 rounds to -28 symmetrically. At 48 DPI, 1 is exactly 0.5 and
// becomes 1; at 47 DPI it falls below 0.5 and becomes 0.
TEST(MsgBoxLayout, ScaleRoundsHalvesAwayFromZero) {
  const struct {
    int value, dpi, want;
  } cases[] = {
      {22, 120, 28},   // 27.5
      {-22, 120, -28},
      {21, 120, 26},   // 26.25
      {23, 120, 29},   // 28.75
      {460, 96, 460},
      {1, 48, 1},      // 0.5
      {1, 47, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(msgbox_scale(c.value, c.dpi), c.want) << c.value << " at " << c.dpi;
}

// Each value is 1.5 times its 96-DPI counterpart: margin 22 to 33, button 100 x 32 to 150 x 48,
// band 60 to 90, width 320 to 480, gap 10 to 15, and wrap width 460 to 690.
TEST(MsgBoxLayout, At144DpiEveryMetricIsOneAndAHalfTimes) {
  MsgBoxLayout l = msgbox_layout(1, 144, 0, 0);
  EXPECT_EQ(l.margin, 33);
  EXPECT_EQ(l.button_w, 150);
  EXPECT_EQ(l.button_h, 48);
  EXPECT_EQ(l.band_h, 90);
  EXPECT_EQ(l.client_w, 480);
  EXPECT_EQ(l.first_button_left, 480 - 33 - (300 + 15));
  EXPECT_EQ(msgbox_wrap_width(144), 690);
}

}  // namespace
