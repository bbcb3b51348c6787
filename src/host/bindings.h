// The 13 controls of the game and what drives them: up to three keyboard keys
// and one pad binding each, from the constant table below, overridden key by
// key by the section `bindings` of the settings file. The poll and the two pad
// readers each load their copy once per run; the launcher's Controls page
// shows and edits the section through the functions here.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/guest.h"

struct BindingAction {
  const wchar_t* label;
  const wchar_t* ini_key;
  u32 mask;     // handheld buttons
  u32 keys[3];  // default virtual keys, 0 = none
  u32 pad;      // default pad binding
};
inline constexpr int kBindingActions = 13;
inline constexpr int kRunRow = 12, kCircleRow = 5;
extern const BindingAction g_binding_actions[kBindingActions];

struct PadChoice {
  u32 mask;
  const wchar_t* label;
};
inline constexpr int kPadChoices = 17;
extern const PadChoice g_pad_choices[kPadChoices];

// DirectInput button n (1..128) as a pad binding.
inline constexpr u32 kDinputCode = 0x40000000;
bool is_dinput_code(u32 binding);
// A DirectInput code or one of the 17 pad masks.
bool pad_binding_valid(u32 binding);

// Slots 0..2 "<key>_key<slot>", slot 3 "<key>_pad" (the run row takes circle's pad key).
std::wstring binding_ini_key(int row, int slot);
// The stored value of a slot, validated, or the row's default.
u32 binding_read(int row, int slot);
bool binding_write(int row, int slot, int value);
// "Button n" for a DirectInput code, else the choice label; "Hold " before a bound run row.
std::wstring pad_binding_label(int row);
// The key's name from the keyboard layout, "Unbound" for 0, "Key n" without a name.
std::wstring key_label(u32 vk);

// The readers' copies, each filled once per run on first use.
extern u32 g_binding_keys[kBindingActions][3];
extern u32 g_pad_bindings[kBindingActions];
extern u32 g_dinput_bindings[kBindingActions];
void load_binding_keys();
void load_pad_bindings();
void load_dinput_bindings();
// Lets the next use load the copies again (settings changed under a test).
void bindings_forget();
