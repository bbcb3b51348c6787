// The dark message box's buttons and geometry, from the box type, the DPI and
// the measured text; the window code only creates what this computes.
#pragma once

#include <vector>

struct MsgBoxButton {
  const wchar_t* label;
  int id;
};

struct MsgBoxLayout {
  std::vector<MsgBoxButton> buttons;
  int default_index = 0, cancel_index = 0;
  int margin = 0, icon_part = 0, icon_size = 0;
  int client_w = 0, client_h = 0, band_h = 0;
  int text_left = 0, text_top = 0, text_right = 0, text_bottom = 0;
  int button_w = 0, button_h = 0, button_top = 0, first_button_left = 0, button_step = 0;
};

// Scales a length at 96 DPI: MulDiv(v, dpi, 96), rounded half away from zero.
int msgbox_scale(int value, int dpi);
// The button set and default of a type; the icon resource (0 none) of its icon bits.
MsgBoxLayout msgbox_buttons(unsigned type);
int msgbox_icon_id(unsigned type);
// The text width to wrap at (scaled 460), then the layout from the measured text.
int msgbox_wrap_width(int dpi);
MsgBoxLayout msgbox_layout(unsigned type, int dpi, int text_w, int text_h);
