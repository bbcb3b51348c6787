/*
 * Resolves the keyboard keys and pad binding of each control from the constant defaults and the
 * "bindings" settings section. binding_read builds the ini key through binding_ini_key, validates
 * the stored value and falls back to the row default. The three load functions fill their global
 * copies once each, guarded by flags that bindings_forget clears. binding_write and
 * pad_binding_label serve the editing side through the input host's ini writer.
 */
#include "host/bindings.h"

#include <climits>

#include "host/input.h"

// Row order matters: row 5 is circle and row 12 is run, which shares circle's mask and pad
// default.
const BindingAction g_binding_actions[kBindingActions] = {
    {L"Up", L"up", 0x10, {0x26, 0x57, 0}, 0x1},
    {L"Down", L"down", 0x40, {0x28, 0x53, 0}, 0x2},
    {L"Left", L"left", 0x80, {0x25, 0x41, 0}, 0x4},
    {L"Right", L"right", 0x20, {0x27, 0x44, 0}, 0x8},
    {L"Confirm / Cross", L"cross", 0x4000, {0x20, 0x45, 0x5A}, 0x1000},
    {L"Cancel / Circle", L"circle", 0x2000, {0x08, 0x58, 0x43}, 0x2000},
    {L"Square", L"square", 0x8000, {0x46, 0, 0}, 0x4000},
    {L"Triangle", L"triangle", 0x1000, {0x52, 0, 0}, 0x8000},
    {L"L shoulder", L"l", 0x100, {0x51, 0, 0}, 0x10100},
    {L"R shoulder", L"r", 0x200, {0x09, 0, 0}, 0x20200},
    {L"Start", L"start", 0x8, {0x0D, 0, 0}, 0x10},
    {L"Select", L"select", 0x1, {0x11, 0, 0}, 0x20},
    {L"Run (hold Cancel)", L"run", 0x2000, {0x10, 0, 0}, 0x2000},
};

// The masks accepted as pad bindings besides DirectInput codes; 0 (Unbound) is among them, so it
// is valid.
const PadChoice g_pad_choices[kPadChoices] = {
    {0, L"Unbound"},        {0x1, L"D-pad Up"},      {0x2, L"D-pad Down"}, {0x4, L"D-pad Left"},
    {0x8, L"D-pad Right"},  {0x10, L"Menu (Start)"}, {0x20, L"View (Back)"}, {0x100, L"LB"},
    {0x200, L"RB"},         {0x1000, L"A"},          {0x2000, L"B"},       {0x4000, L"X"},
    {0x8000, L"Y"},         {0x10000, L"LT"},        {0x20000, L"RT"},     {0x10100, L"LB / LT"},
    {0x20200, L"RB / RT"},
};

u32 g_binding_keys[kBindingActions][3];
u32 g_pad_bindings[kBindingActions];
u32 g_dinput_bindings[kBindingActions];

namespace {

// One guard per copy, cleared only by bindings_forget.
bool g_keys_loaded = false, g_pad_loaded = false, g_dinput_loaded = false;

// Linear search; null for any mask not in the table.
const PadChoice* pad_choice(u32 mask) {
  for (const PadChoice& c : g_pad_choices)
    if (c.mask == mask) return &c;
  return nullptr;
}

// The ini keys are ASCII.
std::string narrow_key(int row, int slot) {
  // Narrowed unit by unit, which holds only because the keys are ASCII.
  std::wstring w = binding_ini_key(row, slot);
  return std::string(w.begin(), w.end());
}

// Both pad copies are filled from the same slot-3 values.
void load_pads(u32* out) {
  for (int row = 0; row < kBindingActions; row++) out[row] = binding_read(row, 3);
}

}  // namespace

// Accepts kDinputCode+1 through kDinputCode+128; kDinputCode itself is excluded.
bool is_dinput_code(u32 binding) { return binding > kDinputCode && binding <= kDinputCode + 128; }

bool pad_binding_valid(u32 binding) { return is_dinput_code(binding) || pad_choice(binding) != nullptr; }

std::wstring binding_ini_key(int row, int slot) {
  if (row < 0 || row >= kBindingActions) return std::wstring();
  // The run row reads and writes circle's "circle_pad", so editing either changes both. Key slots
  // stay per row, such as "run_key0".
  if (slot == 3) return std::wstring(g_binding_actions[row == kRunRow ? kCircleRow : row].ini_key) + L"_pad";
  return std::wstring(g_binding_actions[row].ini_key) + L"_key" + std::to_wstring(slot);
}

// Row and slot must already be in range, because row indexes the table directly.
u32 binding_read(int row, int slot) {
  const BindingAction& a = g_binding_actions[row];
  const u32 def = slot == 3 ? a.pad : a.keys[slot];
  // INT_MIN marks a missing entry. Invalid stored values fall back to the default, such as key 300
  // or pad value 3.
  const int v = ini_int("bindings", narrow_key(row, slot).c_str(), INT_MIN);
  if (v == INT_MIN) return def;
  if (slot == 3) return pad_binding_valid((u32)v) ? (u32)v : def;
  return v >= 0 && v <= 255 ? (u32)v : def;
}

bool binding_write(int row, int slot, int value) {
  // Returns false when out of range or when no writer is installed. The value is not checked here;
  // binding_read validates it on the next read.
  if (row < 0 || row >= kBindingActions || slot < 0 || slot > 3 || !g_input_host.ini_write) return false;
  return g_input_host.ini_write("bindings", narrow_key(row, slot).c_str(), std::to_string(value));
}

std::wstring pad_binding_label(int row) {
  if (row < 0 || row >= kBindingActions) return std::wstring();
  const u32 b = binding_read(row, 3);
  // kDinputCode+5 gives "Button 5".
  std::wstring label = is_dinput_code(b) ? L"Button " + std::to_wstring(b - kDinputCode) : pad_choice(b)->label;
  // An unbound run row shows only "Unbound", without "Hold".
  return row == kRunRow && b != 0 ? L"Hold " + label : label;
}

void load_binding_keys() {
  // Keeps the first copy even if the settings change later, until bindings_forget.
  if (g_keys_loaded) return;
  for (int row = 0; row < kBindingActions; row++)
    for (int slot = 0; slot < 3; slot++) g_binding_keys[row][slot] = binding_read(row, slot);
  g_keys_loaded = true;
}

void load_pad_bindings() {
  if (g_pad_loaded) return;
  load_pads(g_pad_bindings);
  g_pad_loaded = true;
}

void load_dinput_bindings() {
  if (g_dinput_loaded) return;
  load_pads(g_dinput_bindings);
  g_dinput_loaded = true;
}

void bindings_forget() { g_keys_loaded = g_pad_loaded = g_dinput_loaded = false; }
