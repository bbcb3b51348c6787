/*
 * Builds the game's button word and analog value on each poll, from an automation script or from
 * the live window, keyboard, mouse and pads. The first input_poll decides automation; once
 * AUTO_PRESS_FILE or AUTO_PRESS is set, live input is not read again. Live polls combine focus,
 * typing state, bound or fixed keys, the menu mouse, wheel pulses and pad_read, logging each
 * change. Settings are cached behind -1 sentinels until input_forget clears them with all other
 * state.
 */
#include "host/input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "hle/frame_loop_hooks.h"
#include "host/bindings.h"
#include "host/ctl_channel.h"
#include "host/diag_session.h"
#include "host/gfx_settings.h"
#include "host/menu_mouse.h"
#include "host/pads.h"
#include "host/text_input.h"
#include "host/window_state.h"
#include "runtime/dispatch.h"

u32 g_buttons = 0;
s32 g_analog_y = 128;
s32 g_focus_state = -1;
u32 g_kbm_part = 0, g_pad_part = 0;
bool g_typing_latch = false;
bool g_mouse_left_prev = false;
bool g_swallow_keys = false;

InputHost g_input_host = {
    [] { return false; },
    [] { return 2; },
    [](int) { return false; },
    [](int*, int*, int*, int*) { return false; },
    [](const char*, const char*, std::string*) { return false; },
    [](const char*, const char*, const std::string&) { return false; },
    [](u32, XPadState*) { return false; },
    [] { return DinputSnapshot{}; },
};

namespace {

constexpr int kVkPageUp = 0x21, kVkPageDown = 0x22;
constexpr int kChangeLines = 40;
constexpr int kPulseLength = 4;

// Settings and environment, read once.
int g_kbm_enabled = -1, g_menus_enabled = -1;
int g_wine = -1;

struct Automation {
  bool decided = false, active = false;
  std::vector<AutoPressEntry> entries;
  size_t cursor = 0;
  u32 mask = 0;
  bool mouse_decided = false;
  std::string mouse_text;  // empty: HM_MOUSE_AT unset
  size_t mouse_pos = 0;
  int x = -1, y = -1, click = 0;
  bool click_prev = false;
};
Automation g_auto;

struct WheelPulse {
  int left = 0, dir = 0;
  bool analog = false;
  u64 frame = ~0ull;  // the frame step that last moved the pulse
};
WheelPulse g_pulse;
int g_change_lines = 0;

const char* const kFocusText[3] = {"outro programa em primeiro plano", "janela do jogo em primeiro plano",
                                   "nenhuma janela / outra janela do jogo em primeiro plano"};

bool running_under_wine() {
  if (g_wine < 0) g_wine = g_input_host.wine() ? 1 : 0;
  return g_wine != 0;
}

// A recorded session writes about ten bytes per change of the buttons; a
// script file larger than this is not one, and only its beginning is read.
constexpr size_t kScriptFileMax = size_t(64) << 20;

// Opens at the end to learn the size, then reads at most kScriptFileMax bytes from the start; the
// resize keeps only the bytes actually read. A missing or empty file gives empty text, which
// parses to no entries.
std::string read_script_file(const char* path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return std::string();
  const std::streamoff size = f.tellg();
  if (size <= 0) return std::string();
  if ((uint64_t)size > kScriptFileMax)
    fprintf(stderr, "[entrada] AUTO_PRESS_FILE maior que %zu MB: so o inicio vale\n", kScriptFileMax >> 20);
  std::string text(std::min((uint64_t)size, (uint64_t)kScriptFileMax), '\0');
  f.seekg(0);
  f.read(text.data(), (std::streamsize)text.size());
  text.resize((size_t)f.gcount());
  return text;
}

void decide_automation() {
  g_auto.decided = true;
  // The file wins over the inline variable; either turns automation on even when it parses to
  // nothing, leaving the buttons at 0 apart from the scripted mouse.
  if (const char* path = getenv("AUTO_PRESS_FILE")) {
    g_auto.active = true;
    g_auto.entries = parse_auto_press(read_script_file(path));
  } else if (const char* text = getenv("AUTO_PRESS")) {
    g_auto.active = true;
    g_auto.entries = parse_auto_press(text);
  }
}

void scripted_mouse() {
  if (!g_auto.mouse_decided) {
    g_auto.mouse_decided = true;
    if (const char* t = getenv("HM_MOUSE_AT")) g_auto.mouse_text = t;
  }
  if (g_auto.mouse_text.empty()) return;
  const char* base = g_auto.mouse_text.c_str();
  const char* pos = base + g_auto.mouse_pos;
  MouseAtEntry e;
  // Takes every entry due by this frame, so the last due one wins; mouse_pos keeps where parsing
  // stopped so the next call resumes there.
  while (mouse_at_take(&pos, g_frame, &e)) {
    g_auto.x = e.x;
    g_auto.y = e.y;
    g_auto.click = e.click;
  }
  g_auto.mouse_pos = (size_t)(pos - base);
  const bool held = g_auto.click != 0;
  bool took = false;
  // A press edge means held now but not on the previous call, and the script's D-pad bits go
  // along. Cross is added only when the held click was not taken by the menu mouse.
  const u32 menu = mouse_target_burst(g_frame, g_auto.x >= 0, g_auto.x, g_auto.y, held && !g_auto.click_prev, held,
                                      g_auto.mask & kDpadBits, &took);
  g_auto.click_prev = held;
  g_buttons = g_auto.mask | menu | (held && !took ? kBtnCross : 0);
}

void automation_step() {
  // The cursor only moves forward: with 0:0 120:4000 130:0, frame 125 holds mask 4000 and frame
  // 130 returns to 0.
  while (g_auto.cursor < g_auto.entries.size() && g_auto.entries[g_auto.cursor].frame <= g_frame)
    g_auto.mask = g_auto.entries[g_auto.cursor++].mask;
  g_buttons = g_auto.mask;
  scripted_mouse();
}

int focus_state() {
  const int state = g_input_host.foreground();
  if (state != g_focus_state) {
    fprintf(stderr, "[foco] quadro %llu: %s%s\n", (unsigned long long)g_frame, kFocusText[state],
            running_under_wine() ? " (Proton/Wine: o controle continua sendo lido)" : "");
    g_focus_state = state;
  }
  return state;
}

u32 bound_keys() {
  load_binding_keys();
  u32 part = 0;
  for (int row = 0; row < kBindingActions; row++)
    for (u32 vk : g_binding_keys[row])
      if (vk != 0 && g_input_host.key_down((int)vk)) part |= g_binding_actions[row].mask;
  return part;
}

u32 fixed_keys() {
  static constexpr struct {
    int vk;
    u32 mask;
  } kMap[] = {{0x26, kBtnUp},  {0x27, kBtnRight}, {0x28, kBtnDown},     {0x25, kBtnLeft},
              {'Z', kBtnCross}, {'X', kBtnCircle}, {'A', kBtnSquare},    {'S', kBtnTriangle},
              {'Q', kBtnL},     {'W', kBtnR},      {0x0D, kBtnStart},    {0x10, kBtnSelect}};
  u32 part = 0;
  for (const auto& k : kMap)
    if (g_input_host.key_down(k.vk)) part |= k.mask;
  return part;
}

// Page Up / Page Down, then the right stick seen by the previous pad read (the pad wins).
void analog_keys() {
  g_analog_y = 128;
  if (g_input_host.key_down(kVkPageUp)) g_analog_y = 0;
  if (g_input_host.key_down(kVkPageDown)) g_analog_y = 255;
  // Each later check overrides the earlier ones, so the stick beats both keys; g_right_stick_y
  // comes from the previous poll, since pad_read runs after this in live_word.
  if (g_right_stick_y > kStickPress) g_analog_y = 0;
  if (g_right_stick_y < -kStickPress) g_analog_y = 255;
}

// Mouse buttons and the menu mouse; returns whether the cursor lies in the wheel region.
bool mouse_part(u32* part) {
  int cx = 0, cy = 0, cw = 0, ch = 0;
  const bool menus = mouse_menus_enabled();
  bool took = false;
  // Outside the client area the menu mouse still gets a call with no position and no press, and
  // the click edge resets.
  if (!g_input_host.cursor_in_client(&cx, &cy, &cw, &ch)) {
    if (menus) *part |= mouse_target_burst(g_frame, false, 0, 0, false, false, *part & kDpadBits, &took);
    g_mouse_left_prev = false;
    return false;
  }
  const ImageRect r = fit_image_rect(cw, ch);
  int gx = 0, gy = 0;
  const bool in_picture = r.w > 0 && r.h > 0 && cx >= r.x && cx < r.x + r.w && cy >= r.y && cy < r.y + r.h;
  if (in_picture) {
    // Maps the cursor into 480 x 272 picture units; with the picture at x 80 and 960 wide, a
    // cursor at 560 gives 240.
    gx = (int)((long long)(cx - r.x) * 480 / r.w);
    gy = (int)((long long)(cy - r.y) * 272 / r.h);
  }
  const bool left = g_input_host.key_down(kVkLButton);
  if (menus)
    *part |= mouse_target_burst(g_frame, in_picture, gx, gy, left && !g_mouse_left_prev, left, *part & kDpadBits,
                                &took);
  g_mouse_left_prev = menus && left;
  if (left && !took) *part |= kBtnCross;
  if (g_input_host.key_down(kVkRButton)) *part |= kBtnCircle;
  if (g_input_host.key_down(kVkMButton)) *part |= kBtnTriangle;
  if (g_input_host.key_down(kVkX1)) *part |= kBtnL;
  if (g_input_host.key_down(kVkX2)) *part |= kBtnR;
  // The wheel region is the lower left of the picture: columns 0 to 159, rows 161 to 271.
  return in_picture && gx <= 159 && gy > 160;
}

// The GPU paths poll twice per frame step: the pulse moves once per step,
// so a notch holds for two vertical blanks however often it is read.
void wheel_advance(bool wheel_region) {
  // One notch: left starts at 4, then falls to 3, 2 and 1 over the next steps; 4 and 3 press, 2
  // and 1 release, and at 0 a queued notch starts in the same step. Positive notches press up or
  // set the stick to 0, negative ones down or 255.
  if (g_pulse.left > 0) g_pulse.left--;
  if (g_pulse.left != 0 || g_wheel_notches == 0) return;
  g_pulse.left = kPulseLength;
  g_pulse.dir = g_wheel_notches > 0 ? 1 : -1;
  g_wheel_notches -= g_pulse.dir;
  g_pulse.analog = wheel_region;
}

// One wheel notch: two frame steps pressed, two released, on the D-pad or the stick.
void wheel_step(bool wheel_region, u32* part) {
  if (g_pulse.frame != g_frame) {
    g_pulse.frame = g_frame;
    wheel_advance(wheel_region);
  }
  if (g_pulse.left < kPulseLength - 1) return;
  if (g_pulse.analog)
    g_analog_y = g_pulse.dir > 0 ? 0 : 255;
  else
    *part |= g_pulse.dir > 0 ? kBtnUp : kBtnDown;
}

u32 keyboard_mouse_part() {
  analog_keys();
  // With keyboard and mouse off, only the fixed key map is read; mouse buttons and the wheel are
  // ignored.
  if (!keyboard_mouse_enabled()) return fixed_keys();
  u32 part = bound_keys();
  const bool wheel_region = mouse_part(&part);
  wheel_step(wheel_region, &part);
  return part;
}

// Focus, typing, keys and pads: the new button word of a live poll.
u32 live_word() {
  if (!g_window_exists) {
    g_analog_y = 128;
    return 0;
  }
  running_under_wine();
  const int state = focus_state();
  u32 kbm = 0;
  // Another program in front drops all input and skips the pads, except under Wine or Proton,
  // where pads still count.
  if (state == 0 && !running_under_wine()) {
    g_kbm_part = g_pad_part = 0;
    g_analog_y = 128;
    return 0;
  }
  // With no game window in front only the pads count; while a text field takes typing, the game
  // sees no keys.
  if (state != 1) {
    g_analog_y = 128;
  } else if (text_input_typing()) {
    g_swallow_keys = false;
    g_typing_latch = true;
    g_analog_y = 128;
  } else {
    // After typing ends, keys stay swallowed until every keyboard and mouse button is released, so
    // a key held from typing does not reach the game.
    if (g_typing_latch) g_swallow_keys = true;
    g_typing_latch = false;
    kbm = keyboard_mouse_part();
    if (g_swallow_keys) {
      if (kbm == 0) g_swallow_keys = false;
      kbm = 0;
    }
  }
  g_pad_part = pad_read();
  g_kbm_part = kbm;
  return kbm | g_pad_part;
}

bool parse_int(const std::string& text, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text.c_str(), &end, 10);
  // Rejects empty text, trailing characters and values outside int, so "12x" or "99999999999" fall
  // back to the default.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *out = v;
  return true;
}

}  // namespace

void input_poll() {
  if (!g_auto.decided) decide_automation();
  if (g_auto.active) {
    automation_step();
    return;
  }
  const u32 word = live_word();
  // Unchanged words are neither recorded nor logged; only the first kChangeLines changes reach
  // stderr, until input_forget resets the count.
  if (word == g_buttons) return;
  g_buttons = word;
  inputs_log_append(g_frame, word);
  if (g_change_lines < kChangeLines) {
    g_change_lines++;
    fprintf(stderr, "[entrada] quadro %llu: botoes %X (teclado/mouse %X, controle %X)\n",
            (unsigned long long)g_frame, word, g_kbm_part, g_pad_part);
  }
}

u32 ctrl_buttons() { return g_buttons; }

u32 ctrl_analog() {
  if (ctl_active()) return ctl_analog_value();
  // Packs the value into bits 8 to 15 over 0x80 in the low byte, so 255 gives 0xFF80; an active
  // control channel replaces it.
  return ((u32)g_analog_y << 8) | 0x80;
}

int ini_int(const char* section, const char* key, int def) {
  std::string text;
  long long v = 0;
  if (!g_input_host.ini_text(section, key, &text) || !parse_int(text, &v)) return def;
  return (int)v;
}

bool keyboard_mouse_enabled() {
  if (g_kbm_enabled < 0) g_kbm_enabled = ini_int("controles", "teclado_mouse_pc", 1) != 0;
  return g_kbm_enabled != 0;
}

bool mouse_menus_enabled() {
  if (g_menus_enabled < 0)
    g_menus_enabled =
        keyboard_mouse_enabled() && (ini_int("controles", "mouse_nos_menus", 0) != 0 || getenv("HM_MOUSE_AT"));
  return g_menus_enabled != 0;
}

void input_forget() {
  g_buttons = 0;
  g_analog_y = 128;
  g_focus_state = -1;
  g_kbm_part = g_pad_part = 0;
  g_typing_latch = g_mouse_left_prev = g_swallow_keys = false;
  g_kbm_enabled = g_menus_enabled = g_wine = -1;
  g_auto = Automation{};
  g_pulse = WheelPulse{};
  g_change_lines = 0;
  pads_forget();
}

// --- automation scripts ---

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits at *p (after leading blanks for the first reader); false without any.
bool read_u64(const char** p, const char* end, int base, u64* out) {
  const char* s = *p;
  u64 v = 0;
  bool any = false;
  for (; s < end; s++) {
    int d;
    if (is_digit(*s))
      d = *s - '0';
    else if (base == 16 && *s >= 'a' && *s <= 'f')
      d = *s - 'a' + 10;
    else if (base == 16 && *s >= 'A' && *s <= 'F')
      d = *s - 'A' + 10;
    else
      break;
    v = v * (u64)base + (u64)d;
    any = true;
  }
  *p = s;
  *out = v;
  return any;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<AutoPressEntry> parse_auto_press(std::string_view text) {
  std::vector<AutoPressEntry> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && is_blank(*p)) p++;
    u64 frame = 0, mask = 0;
    // Entries are frame:mask, a decimal frame and a hex mask, separated by blanks or commas;
    // parsing stops at the first entry without a frame and colon, keeping earlier ones, and a
    // missing mask reads as 0.
    if (!read_u64(&p, end, 10, &frame) || p >= end || *p != ':') break;
    p++;
    read_u64(&p, end, 16, &mask);
    out.push_back({frame, (u32)mask});
    while (p < end && (*p == '\n' || *p == '\r' || *p == ' ' || *p == ',')) p++;
  }
  return out;
}

bool mouse_at_take(const char** pos, u64 frame, MouseAtEntry* out) {
  const char* p = *pos;
  const char* end = p + strlen(p);
  while (p < end && is_blank(*p)) p++;
  u64 f = 0;
  // An entry due after frame leaves pos unchanged and returns false, which is how scripted_mouse
  // waits for it.
  if (!read_u64(&p, end, 10, &f) || p >= end || *p != ':' || f > frame) return false;
  p++;
  constexpr long kFar = 1000000;  // far outside the screen, and inside an int
  long vals[3] = {0, 0, 0};
  for (int i = 0; i < 3; i++) {
    // strtol skips leading blanks, and values clamp to plus or minus kFar; 10:100,50,1 at frame 12
    // gives x 100, y 50, click 1.
    if (i > 0 && p < end) p++;  // one separator of any kind
    char* stop = nullptr;
    const long v = strtol(p, &stop, 10);
    vals[i] = v < -kFar ? -kFar : v > kFar ? kFar : v;
    p = stop;
  }
  if (p < end && *p == ',') p++;
  *pos = p;
  *out = {f, (int)vals[0], (int)vals[1], (int)vals[2]};
  return true;
}

// The game samples the pad this input fills each frame.
static void feed_game_pad() {
  g_pad_buttons = ctrl_buttons;
  g_pad_analog = ctrl_analog;
}
HM_STARTUP(feed_game_pad);
