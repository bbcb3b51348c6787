// A machine for the input tests: keys held, the window in front, a cursor
// over the client area, a settings file and pads, all set per case.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "host/captures.h"
#include "host/input.h"
#include "host/marks.h"
#include "host/menu_mouse.h"
#include "host/text_input.h"
#include "host/window_state.h"
#include "host_test_util.h"

struct FakeInput {
  bool wine = false;
  int foreground = 1;
  std::set<int> keys;
  bool cursor_in = false;
  int cx = 0, cy = 0, cw = 960, ch = 544;
  std::map<std::string, std::string> ini;  // "section/key" -> text
  std::map<u32, XPadState> pads;           // XInput pads that answer
  int xinput_asks = 0;
  DinputSnapshot dinput;
};
inline FakeInput g_fake_input;

inline void fake_input_install() {
  g_fake_input = FakeInput{};
  g_input_host.wine = [] { return g_fake_input.wine; };
  g_input_host.foreground = [] { return g_fake_input.foreground; };
  g_input_host.key_down = [](int vk) { return g_fake_input.keys.count(vk) != 0; };
  g_input_host.cursor_in_client = [](int* x, int* y, int* w, int* h) {
    if (!g_fake_input.cursor_in) return false;
    *x = g_fake_input.cx;
    *y = g_fake_input.cy;
    *w = g_fake_input.cw;
    *h = g_fake_input.ch;
    return true;
  };
  g_input_host.ini_text = [](const char* section, const char* key, std::string* v) {
    auto it = g_fake_input.ini.find(std::string(section) + "/" + key);
    if (it == g_fake_input.ini.end()) return false;
    v->assign(it->second);
    return true;
  };
  g_input_host.ini_write = [](const char* section, const char* key, const std::string& v) {
    g_fake_input.ini[std::string(section) + "/" + key] = v;
    return true;
  };
  g_input_host.xinput_state = [](u32 i, XPadState* out) {
    g_fake_input.xinput_asks++;
    auto it = g_fake_input.pads.find(i);
    if (it == g_fake_input.pads.end()) return false;
    *out = it->second;
    return true;
  };
  g_input_host.dinput_snapshot = [] { return g_fake_input.dinput; };
}

// A fresh run: nothing read yet, the window there and in front, no scripts.
// Inline typing in the game window: the keyboard is muted meanwhile.
inline void start_inline_typing() {
  text_input_set_inline(true);
  text_input_open(u"", u"", 0);
}

inline void input_test_reset() {
  text_input_reset();
  for (const char* name : {"AUTO_PRESS", "AUTO_PRESS_FILE", "HM_MOUSE_AT", "HM_QUICK_MARKS", "HM_MOUSE_PERIOD",
                           "HM_MOUSE_TRACE"})
    set_env(name, nullptr);
  fake_input_install();
  input_forget();
  menu_mouse_forget();
  g_frame = 0;
  g_window_exists = true;
  g_wheel_notches = g_wheel_accum = 0;
  g_cap_enabled = false;
  g_mark_requested = false;
  g_mark_source = 0;
  g_note_box_open = false;
}

// One frame step: the counter moves, then the poll.
inline void step() {
  g_frame++;
  input_poll();
}
