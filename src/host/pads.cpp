/*
 * Each poll reads up to four XInput pads and merges in the latest DirectInput snapshot; both kinds
 * are mapped through the pad bindings into handheld buttons. An XInput pad that fails to answer is
 * skipped for kAbsentPadFrames frames before it is asked again. The left stick is added as D-pad
 * bits, and the strongest right stick Y is kept for the analog byte. Gestures on R3, L3 and
 * Start+Back fire only on a press edge, tracked by latches that pads_forget clears. The helpers
 * after pad_read are pure functions that the DirectInput reader thread and binding capture build
 * on.
 */
#include "host/pads.h"

#include <cstdio>
#include <cstdlib>

#include "host/bindings.h"
#include "host/captures.h"
#include "host/hotkeys.h"
#include "host/marks.h"
#include "host/window_state.h"

u64 g_xinput_next_poll[4];
// 0xFFFF marks a pad not yet seen, so its first state logs a detection line; pads_forget puts it
// back.
u16 g_xinput_last_buttons[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
bool g_pad_present = false;
s32 g_right_stick_y = 0;

namespace {

// Triggers report 0..255; a pull above 100 counts as pressed, 100 itself does not.
constexpr u32 kTriggerPress = 100;
// DirectInput buttons 1..8 stand for A, B, X, Y, LB, RB, Back, Start.
constexpr u32 kDinputAsXinput[8] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10};

// Held state from the previous poll, so each gesture acts once per press instead of every frame it
// is held.
struct Latches {
  bool ff = false, l3 = false, r3 = false, start_back = false;
};
Latches g_latch;
// -1 means the environment has not been read yet; after the first read the answer is cached until
// pads_forget.
int g_quick_marks_env = -1;

bool quick_marks_on() {
  if (g_quick_marks_env < 0) g_quick_marks_env = getenv("HM_QUICK_MARKS") != nullptr;
  return g_cap_enabled || g_quick_marks_env;
}

void request_mark(int kind) {
  // A gesture while the note box is open is dropped, not queued.
  if (g_note_box_open) return;
  g_mark_requested = true;
  g_mark_source = kind;
}

void gestures(u32 buttons) {
  const bool l3 = buttons & kXiL3, r3 = buttons & kXiR3;
  // Both buttons must be held together; either one alone does nothing here.
  const bool start_back = (buttons & (kXiStart | kXiBack)) == (kXiStart | kXiBack);
  if (!quick_marks_on()) {
    // With quick marks off, R3 only steps fast-forward, and the mark latches are cleared so
    // turning marks on later starts from released.
    if (r3 && !g_latch.ff) ff_shortcut_step();
    g_latch = Latches{};
    g_latch.ff = r3;
    return;
  }
  g_latch.ff = false;
  if (l3 && !g_latch.l3) request_mark(1);
  if (r3 && !g_latch.r3) request_mark(2);
  if (start_back && !g_latch.start_back) request_mark(3);
  g_latch.l3 = l3;
  g_latch.r3 = r3;
  g_latch.start_back = start_back;
}

// Outside a dead zone of ±16000 on a ±32767 axis, with positive y up; x=20000, y=-20000 gives
// Right|Down.
u32 stick_dpad(int16_t x, int16_t y) {
  u32 b = 0;
  if (y > kStickPress) b |= kBtnUp;
  if (y < -kStickPress) b |= kBtnDown;
  if (x < -kStickPress) b |= kBtnLeft;
  if (x > kStickPress) b |= kBtnRight;
  return b;
}

int magnitude(int v) { return v < 0 ? -v : v; }

}  // namespace

u32 pad_state_word(const XPadState& s) {
  u32 w = s.buttons;
  if (s.left_trigger > kTriggerPress) w |= kLeftTriggerBit;
  if (s.right_trigger > kTriggerPress) w |= kRightTriggerBit;
  return w;
}

// Rows bound to DirectInput codes are skipped here and match only in dinput_pad_read; any shared
// bit is enough, so one pad button can drive several actions.
u32 pad_mask_buttons(const u32* bindings, u32 state_word) {
  u32 out = 0;
  for (int row = 0; row < kBindingActions; row++) {
    const u32 b = bindings[row];
    if (b != 0 && !is_dinput_code(b) && (b & state_word)) out |= g_binding_actions[row].mask;
  }
  return out;
}

u32 pad_read() {
  u32 result = 0;
  s32 stick = 0;
  bool answered = false;
  // The poll is what lets a press of L3 on two pads give a single mark instead of two.
  u32 held = 0;  // every answered pad's buttons: one gesture edge per poll, however many pads
  for (u32 i = 0; i < 4; i++) {
    if (g_frame < g_xinput_next_poll[i]) continue;
    XPadState s = {};
    // A missing XInput function is treated like an absent pad, so it is retried only every
    // kAbsentPadFrames frames.
    if (!g_input_host.xinput_state || !g_input_host.xinput_state(i, &s)) {
      g_xinput_next_poll[i] = g_frame + kAbsentPadFrames;
      continue;
    }
    if (s.buttons != g_xinput_last_buttons[i]) {
      if (g_xinput_last_buttons[i] == 0xFFFF)
        fprintf(stderr, "[pad] controle XInput %lu detectado\n", (unsigned long)i);
      fprintf(stderr, "[pad] %lu botoes=0x%04x (L3=0x40 R3=0x80) quadro %llu\n", (unsigned long)i, s.buttons,
              (unsigned long long)g_frame);
      g_xinput_last_buttons[i] = s.buttons;
    }
    held |= s.buttons;
    load_pad_bindings();
    result |= pad_mask_buttons(g_pad_bindings, pad_state_word(s));
    result |= stick_dpad(s.lx, s.ly);
    // Keeps the right stick Y of largest magnitude across pads; on a tie the lower-numbered pad
    // wins.
    if (magnitude(s.ry) > magnitude(stick)) stick = s.ry;
    answered = true;
  }
  // Gestures run only when some pad answered, so the latches keep their state while every pad is
  // absent.
  if (answered) gestures(held);
  const DinputSnapshot snap = g_input_host.dinput_snapshot ? g_input_host.dinput_snapshot() : DinputSnapshot{};
  result |= dinput_pad_read(snap);
  g_pad_present = answered || snap.present;
  g_right_stick_y = stick;
  return result;
}

u32 dinput_pad_read(const DinputSnapshot& snap) {
  load_dinput_bindings();
  // Direction bits 1, 2, 4, 8 are up, down, left, right, the same bits as the XInput D-pad, so
  // XInput-style bindings apply to DirectInput devices too.
  u32 word = snap.directions;
  for (int n = 0; n < 8; n++)
    if (snap.buttons[n]) word |= kDinputAsXinput[n];
  u32 out = 0;
  for (int row = 0; row < kBindingActions; row++) {
    const u32 b = g_dinput_bindings[row];
    // A DirectInput code names one button by number: kDinputCode+1 is button index 0.
    const bool match = is_dinput_code(b) ? snap.buttons[b - kDinputCode - 1] != 0 : b != 0 && (b & word) != 0;
    if (match) out |= g_binding_actions[row].mask;
  }
  return out;
}

// Used to capture a binding: returns a lone direction bit or the code of the only held button, and
// 0 for nothing held or any mix; only index 4 held gives kDinputCode+5.
u32 dinput_single_button(const DinputSnapshot& snap) {
  int held = 0, button = 0;
  for (int n = 0; n < 128; n++)
    if (snap.buttons[n]) {
      held++;
      button = n + 1;
    }
  const u32 dirs = snap.directions & 0xF;
  const bool one_dir = dirs == 1 || dirs == 2 || dirs == 4 || dirs == 8;
  if (held == 0 && one_dir) return dirs;
  if (held == 1 && dirs == 0) return kDinputCode + (u32)button;
  return 0;
}

u64 dinput_reader_wait_ms(bool has_input, bool has_devices, u64 now_ms, u64 next_enum_ms) {
  if (!has_input) return kDinputEnumMs;
  if (has_devices) return kDinputCycleMs;
  // At least 1 ms, so an enumeration already due never gives a zero wait; now 1500 and next 2000
  // wait 500.
  return next_enum_ms > now_ms ? next_enum_ms - now_ms : 1;
}

u32 dinput_directions(bool has_x, long x, bool has_y, long y, bool has_hat, u32 hat) {
  u32 d = 0;
  // The middle half of the 0..65535 range is dead: x at or below 16383 is left, above 49151 is
  // right.
  if (has_x && x <= 16383) d |= 4;
  if (has_x && x > 49151) d |= 8;
  if (has_y && y <= 16383) d |= 1;
  if (has_y && y > 49151) d |= 2;
  // Hat angles are hundredths of a degree clockwise from up, with 0xFFFF in the low word meaning
  // centred; the shared boundaries give diagonals, so 4500 sets Up|Right.
  if (has_hat && (hat & 0xFFFF) != 0xFFFF && hat < 36000) {
    if (hat <= 4500 || hat >= 31500) d |= 1;
    if (hat >= 4500 && hat <= 13500) d |= 8;
    if (hat >= 13500 && hat <= 22500) d |= 2;
    if (hat >= 22500 && hat <= 31500) d |= 4;
  }
  return d;
}

void pads_forget() {
  for (int i = 0; i < 4; i++) {
    g_xinput_next_poll[i] = 0;
    g_xinput_last_buttons[i] = 0xFFFF;
  }
  g_pad_present = false;
  g_right_stick_y = 0;
  g_latch = Latches{};
  g_quick_marks_env = -1;
  bindings_forget();
}
