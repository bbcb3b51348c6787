// Game pads: up to four XInput pads read on the emulation thread, and any
// other controller through the DirectInput reader thread, which leaves a
// snapshot for the poll. Both map their controls through the pad bindings.
// The XInput path also gives the right stick for the analog byte, the
// fast-forward shortcut on R3 and, with quick marks on, the mark gestures.
#pragma once

#include <cstdint>

#include "host/input.h"
#include "runtime/guest.h"

inline constexpr u32 kXiL3 = 0x40, kXiR3 = 0x80, kXiStart = 0x10, kXiBack = 0x20;
inline constexpr u32 kLeftTriggerBit = 0x10000, kRightTriggerBit = 0x20000;
inline constexpr int kStickPress = 16000;
inline constexpr u64 kAbsentPadFrames = 120;

extern u64 g_xinput_next_poll[4];
extern u16 g_xinput_last_buttons[4];
extern bool g_pad_present;
extern s32 g_right_stick_y;

// The XInput buttons plus the trigger bits (each trigger above 100).
u32 pad_state_word(const XPadState& s);
// Handheld buttons of the actions whose bindings share a bit with the state word.
u32 pad_mask_buttons(const u32* bindings, u32 state_word);
// Handheld buttons from all pads; keeps g_right_stick_y and g_pad_present.
u32 pad_read();
// The DirectInput reader polls its devices every cycle, at the rate that keeps a
// pad's input one frame fresh, and looks for new ones at most every 2 s.
inline constexpr u64 kDinputCycleMs = 4, kDinputEnumMs = 2000;
// How long the reader waits from the start of a cycle: one cycle while it has
// devices; with none, until the next look for one; with no DirectInput object
// (made when the reader serves a window), until a window wakes it.
u64 dinput_reader_wait_ms(bool has_input, bool has_devices, u64 now_ms, u64 next_enum_ms);
u32 dinput_pad_read(const DinputSnapshot& snap);
u32 dinput_single_button(const DinputSnapshot& snap);
// The direction bits of one DirectInput device's axes (0..65535) and first hat.
u32 dinput_directions(bool has_x, long x, bool has_y, long y, bool has_hat, u32 hat);
// Forgets latches, bindings and the pads seen (a fresh run, for tests).
void pads_forget();
