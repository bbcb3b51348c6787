// Test support: a plug-in table that records what the built-in cheats ask of
// it, with guest functions of the test's own behind call and call_original.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../runtime/fake_guest.h"
#include "hmmod.h"

// Every member is static inline, so all tests share one set of records, which reset clears.
struct FakeApi {
  struct Popup {
    std::wstring title, hint;
    std::vector<std::wstring> lines;
  };
  struct Panel {
    int32_t corner;
    std::wstring title;
    std::vector<std::wstring> lines;
  };
  static inline std::vector<std::string> log;
  static inline std::vector<std::wstring> numbers, toggles;
  static inline std::vector<int32_t> toggle_keys;
  static inline std::vector<std::pair<uint32_t, HmHookFn>> hooks;
  // These are guest functions keyed by address. run calls the one registered for an address and
  // does nothing when there is none.
  static inline std::map<uint32_t, std::function<void(CpuContext*)>> functions;  // call and call_original
  static inline std::vector<uint32_t> originals;
  static inline std::set<std::string> modules;
  static inline uint32_t buttons = 0;
  static inline uint64_t frame = 0;
  static inline std::vector<Popup> popups;
  static inline std::vector<Panel> panels;
  static inline std::vector<int32_t> speeds;
  static inline int32_t group = -1;
  // table hands out mod_dir.c_str(), so assign mod_dir before calling table. reset leaves mod_dir
  // as it is.
  static inline std::wstring mod_dir = L"prog/";

  static CpuContext* cpu(HmGuestContext* c) { return reinterpret_cast<CpuContext*>(c); }
  // Drops the top two address bits before adding the host base, so 0x48800000 and 0x08800000 reach
  // the same byte.
  static void* guest_ptr(uint32_t a) { return g_guest_base + (a & 0x3FFFFFFF); }
  // Register 0 and indices above 31 read as 0, and set_reg drops writes to them.
  static uint32_t get_reg(HmGuestContext* c, uint32_t i) { return i >= 1 && i <= 31 ? cpu(c)->gpr[i] : 0; }
  static void set_reg(HmGuestContext* c, uint32_t i, uint32_t v) {
    if (i >= 1 && i <= 31) cpu(c)->gpr[i] = v;
  }
  static void hook(uint32_t a, HmHookFn f) { hooks.push_back({a, f}); }
  static void run(HmGuestContext* c, uint32_t a) {
    auto it = functions.find(a);
    if (it != functions.end()) it->second(cpu(c));
  }
  // Records the address in originals, then runs it the way call does. It returns 1 whether or not
  // a function is registered.
  static uint8_t call_original(HmGuestContext* c, uint32_t a) {
    originals.push_back(a);
    run(c, a);
    return 1;
  }
  static void call(HmGuestContext* c, uint32_t a) { run(c, a); }
  static uint32_t get_buttons() { return buttons; }
  static uint64_t get_frame() { return frame; }
  static int32_t module_loaded(const char* n) { return modules.count(n) ? 1 : 0; }
  // Copies n lines into owned strings, so the records outlive the caller's arrays. An n of zero or
  // less gives no lines.
  static std::vector<std::wstring> take(const wchar_t* const* lines, int32_t n) {
    std::vector<std::wstring> out;
    for (int32_t i = 0; i < n; i++) out.push_back(lines[i]);
    return out;
  }
  static void popup(const wchar_t* t, const wchar_t* const* l, int32_t n, const wchar_t* h) {
    // The hint comes last among the arguments but is stored second, following the field order of
    // Popup.
    popups.push_back({t, h, take(l, n)});
  }
  static int32_t write_log(const char* f, ...) {
    char buf[512];
    va_list a;
    va_start(a, f);
    // vsnprintf cuts messages longer than 511 characters.
    vsnprintf(buf, sizeof buf, f, a);
    va_end(a);
    log.push_back(buf);
    return 0;
  }
  // Only the label is kept; the range, getter and setter are dropped.
  static void add_number(const wchar_t* l, const wchar_t*, int32_t, int32_t, int32_t, HmGetFn, HmSetFn) {
    numbers.push_back(l);
  }
  static void add_toggle(const wchar_t* l, int32_t k, HmGetFn, HmSetFn) {
    // Label and key go into parallel vectors, so toggles[i] pairs with toggle_keys[i].
    toggles.push_back(l);
    toggle_keys.push_back(k);
  }
  static void corner_panel(int32_t c, const wchar_t* t, const wchar_t* const* l, int32_t n) {
    panels.push_back({c, t, take(l, n)});
  }
  static void menu_group(int32_t g) { group = g; }
  static void set_speed(int32_t s) { speeds.push_back(s); }

  static PluginApi table() {
    PluginApi a{};
    a.version = HMMOD_API_VERSION;
    a.mod_dir = mod_dir.c_str();
    a.guest_ptr = guest_ptr;
    a.get_reg = get_reg;
    a.set_reg = set_reg;
    a.hook = hook;
    a.call_original = call_original;
    a.call = call;
    a.buttons = get_buttons;
    a.frame = get_frame;
    a.module_loaded = module_loaded;
    a.popup = popup;
    a.log = write_log;
    a.add_number = add_number;
    a.add_toggle = add_toggle;
    a.corner_panel = corner_panel;
    a.menu_group = menu_group;
    a.set_speed = set_speed;
    return a;
  }

  // Returns each record to its starting value, including group to -1, but leaves mod_dir.
  static void reset() {
    log.clear();
    numbers.clear();
    toggles.clear();
    toggle_keys.clear();
    hooks.clear();
    functions.clear();
    originals.clear();
    modules.clear();
    buttons = 0;
    frame = 0;
    popups.clear();
    panels.clear();
    speeds.clear();
    group = -1;
  }
};
