/*
 * Turns a message box type, a DPI and the measured text size into button labels and ids, an icon
 * resource id and pixel geometry, so the window code only places what is computed here.
 * msgbox_buttons picks the buttons from the low type bits and msgbox_icon_id reads the icon bits;
 * msgbox_layout calls both, then scales every fixed length with msgbox_scale. The caller first
 * measures its text wrapped at msgbox_wrap_width, then passes that text size to msgbox_layout.
 */
#include "launcher/msgbox_layout.h"

#include <algorithm>

namespace {
constexpr unsigned kOkCancel = 1, kYesNo = 4, kDefButton2 = 0x100;
}

int msgbox_scale(int value, int dpi) {
  const long long p = (long long)value * dpi;
  // Adds half of 96 before the integer division so halves round away from zero on both signs: 1 at
  // 144 DPI gives (144+48)/96 = 2, and -1 gives -2.
  return (int)(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

MsgBoxLayout msgbox_buttons(unsigned type) {
  MsgBoxLayout l;
  switch (type & 0xF) {
    case kOkCancel:
      l.buttons = {{L"OK", 1}, {L"Cancel", 2}};
      l.cancel_index = 1;
      break;
    case kYesNo:
      l.buttons = {{L"Yes", 6}, {L"No", 7}};
      l.cancel_index = 1;
      break;
    default:
      l.buttons = {{L"OK", 1}};
      break;
  }
  // A second-button default is only honoured when the set has two buttons, so a lone OK stays the
  // default.
  l.default_index = (type & kDefButton2) && l.buttons.size() >= 2 ? 1 : 0;
  return l;
}

int msgbox_icon_id(unsigned type) {
  switch (type & 0xF0) {
    case 0x10: return 32513;  // error
    case 0x20: return 32514;  // question
    case 0x30: return 32515;  // warning
    case 0x40: return 32516;  // information
    default: return 0;
  }
}

int msgbox_wrap_width(int dpi) { return msgbox_scale(460, dpi); }

MsgBoxLayout msgbox_layout(unsigned type, int dpi, int tw, int th) {
  MsgBoxLayout l = msgbox_buttons(type);
  // DPIs below 96 are raised to 96, so the box never shrinks below its unscaled size.
  dpi = std::max(dpi, 96);
  auto s = [dpi](int v) { return msgbox_scale(v, dpi); };
  const bool icon = msgbox_icon_id(type) != 0;
  const int n = (int)l.buttons.size();
  l.margin = s(22);
  l.icon_size = icon ? s(32) : 0;
  l.icon_part = icon ? s(32 + 16) : 0;
  l.button_w = s(100);
  l.button_h = s(32);
  l.band_h = s(32 + 2 * 14);
  const int gap = s(10);
  const int ch = std::max(th, l.icon_size);
  l.text_left = l.margin + l.icon_part;
  // The text block is centred vertically against the icon when the icon is taller than the text.
  l.text_top = l.margin + (ch - th) / 2;
  l.text_right = l.text_left + tw;
  l.text_bottom = l.text_top + th;
  const int buttons_w = n * l.button_w + (n - 1) * gap;
  // The widest of the button row, the icon plus text, and a floor of 320 scaled: a Yes/No box at
  // 96 DPI needs 210+44 = 254, so the floor of 320 wins.
  l.client_w = std::max({buttons_w + 2 * l.margin, l.margin + l.icon_part + tw + l.margin, s(320)});
  l.client_h = l.band_h + ch + 2 * l.margin;
  // Buttons sit 14 scaled pixels below the top of the bottom band and are right-aligned to the
  // margin.
  l.button_top = l.client_h - l.band_h + s(14);
  l.first_button_left = l.client_w - l.margin - buttons_w;
  l.button_step = l.button_w + gap;
  return l;
}
