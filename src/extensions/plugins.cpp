/*
 * Hosts the plug-ins. Each plug-in gets a table of service functions from fill_table and runs its
 * init while g_plugin_initializing points at its record. It joins g_plugins only when init returns
 * 0; otherwise its hooks, toggles and init-time images are undone. While plug-in code runs,
 * current_plugin names its record: the one initialising, or the hook owner that as_current sets
 * for frame steps, mark callbacks and toggle calls, so table entries credit registrations to the
 * right plug-in. Toggles live in g_toggles, are reached through the window hooks set at start-up,
 * and plugins_reset unloads everything and rewinds the guest allocator.
 */
#include "extensions/plugins.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "audio/atrac.h"
#include "extensions/cheats.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "runtime/safe_files.h"
#include "host/hotkeys.h"
#include "host/input.h"
#include "host/top_layer_hooks.h"
#include "host/window_state.h"
#include "launcher/overlay_state.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "runtime/host_helpers.h"

// Stays null until the platform loader fills it, which is why plugins_on_mark and plugins_reset
// check its entries before calling them.
PluginLib g_plugin_lib = {nullptr, nullptr};
// The host owns these records from plugin_init's release until plugins_reset deletes them.
std::vector<PluginRecord*> g_plugins;
std::vector<ModToggle> g_toggles;
// Non-null only while a plug-in's init runs; current_plugin prefers it to the hook owner.
PluginRecord* g_plugin_initializing = nullptr;
// Set only for the basic Cheats plug-in; plugins_frame steps cheats only when it is set.
PluginRecord* g_cheats_plugin = nullptr;

namespace {

constexpr size_t kLogBuffer = 1024;
constexpr size_t kTextMax = 1024;      // characters of one plug-in string taken
constexpr int32_t kLinesMax = 64;      // lines of one popup or panel taken
// Images wider or taller than this are refused outright by api_overlay_image.
constexpr int32_t kImageSideMax = 4096;
constexpr float kCoordMax = 65536.0f;  // overlay coordinates are 480 x 272 units
constexpr size_t kGameIdsMax = 4096;

// Refused as toggle keys by toggle_key_reserved, along with the host's hot keys.
const int kReservedKeys[] = {0x79, 0x1B, 0x0D, 0x10, 0x11, 0x26, 0x28, 0x25, 0x27, 0x5A, 0x58, 0x41,
                             0x53, 0x51, 0x57, 0x44, 0x45, 0x46, 0x52, 0x43, 0x20, 0x08, 0x09};
// Pins the count, so an entry added or lost by an edit is caught at build time.
static_assert(sizeof kReservedKeys / sizeof kReservedKeys[0] == 23);

// Bump pointer of plugin_guest_alloc; it only moves forward, and only plugins_reset rewinds it.
u32 g_alloc_cursor = kGuestAllocStart;

// Everything a plug-in hands over is its own memory and its own values:
// strings are taken up to a bound, counts and sizes are clamped.
std::wstring take_text(const wchar_t* s) { return s ? std::wstring(s, wcsnlen(s, kTextMax)) : std::wstring(); }

// Reads at most 64 lines, each up to 1024 characters; a null array yields count empty lines, and a
// zero or negative count yields none.
std::vector<std::wstring> take_lines(const wchar_t* const* lines, int32_t count) {
  std::vector<std::wstring> out;
  for (int32_t i = 0; i < std::min(count, kLinesMax); i++) out.push_back(lines ? take_text(lines[i]) : L"");
  return out;
}

// NaN and infinities become 0 and other values are clamped to plus or minus 65536, so 1e9 becomes
// 65536.
float take_coord(float v) { return std::isfinite(v) ? std::clamp(v, -kCoordMax, kCoordMax) : 0.0f; }

CpuContext* context(HmGuestContext* ctx) { return reinterpret_cast<CpuContext*>(ctx); }

// Runs fn with g_hook_owner set to p, then restores the previous owner, so calls nested inside
// hooks get their own owner back.
template <typename Fn>
void as_current(PluginRecord* p, Fn fn) {
  void* const saved = g_hook_owner;
  g_hook_owner = p;
  fn();
  g_hook_owner = saved;
}

// Every log line names the plug-in whose code is running, or ? when none is.
void write_log(const char* text) {
  PluginRecord* p = current_plugin();
  fprintf(stderr, "[mod %s] %s\n", p ? p->mod_name.c_str() : "?", text);
}

void log_line(const char* format, ...) {
  char buf[kLogBuffer];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  write_log(buf);
}

// --- the table's entries ---

void* api_guest_ptr(uint32_t address) { return guest_ptr(address); }

// Index 0, indices above 31 and a null context read as 0, and api_set_reg ignores them the same
// way.
uint32_t api_get_reg(HmGuestContext* ctx, uint32_t index) {
  return (ctx && index >= 1 && index <= 31) ? context(ctx)->gpr[index] : 0;
}

void api_set_reg(HmGuestContext* ctx, uint32_t index, uint32_t value) {
  if (ctx && index >= 1 && index <= 31) context(ctx)->gpr[index] = value;
}

// Hooks are registered under the calling plug-in so they can be removed with it; a request made
// with no current plug-in is dropped.
void api_hook(uint32_t address, HmHookFn callback) {
  PluginRecord* p = current_plugin();
  if (callback && p) hook_add_owned(address, reinterpret_cast<PluginHook>(callback), p);
}

uint8_t api_call_original(HmGuestContext* ctx, uint32_t address) {
  return ctx && call_original(context(ctx), address) ? 1 : 0;
}

void api_call(HmGuestContext* ctx, uint32_t address) {
  if (ctx) psp_call(context(ctx), address);
}

uint32_t api_buttons() { return ctrl_buttons(); }
uint64_t api_frame() { return current_frame(); }

int32_t api_module_loaded(const char* name) {
  return name && module_is_registered(std::string(name, strnlen(name, kTextMax)).c_str()) ? 1 : 0;
}

void api_popup(const wchar_t* title, const wchar_t* const* lines, int32_t count, const wchar_t* hint) {
  overlay_popup(current_frame(), take_text(title), take_lines(lines, count), take_text(hint));
}

void api_add_number(const wchar_t*, const wchar_t*, int32_t, int32_t, int32_t, HmGetFn, HmSetFn) {}

// Refused when the label or either function is null, or when kMaxToggles (20) toggles already
// exist. A reserved or already taken key is dropped and the toggle registers without one, so keys
// stay unique among toggles.
void api_add_toggle(const wchar_t* label, int32_t vkey, HmGetFn getter, HmSetFn setter) {
  if (!label || !getter || !setter || g_toggles.size() >= kMaxToggles) return;
  if (vkey != 0 && toggle_key_reserved(vkey)) {
    log_line("key %d is reserved by the game: this toggle gets no key", vkey);
    vkey = 0;
  }
  if (vkey != 0)
    for (const ModToggle& t : g_toggles)
      if (t.vkey == vkey) {
        log_line("key %d is already used by \"%s\": this toggle gets no key", vkey, mods_utf8(t.label).c_str());
        vkey = 0;
        break;
      }
  // The menu group is copied from the owner now, so a plug-in must call menu_group before adding
  // its toggles for them to land in Cheats.
  PluginRecord* owner = current_plugin();
  g_toggles.push_back({owner, take_text(label), vkey, getter, setter, owner ? int32_t(owner->menu_group) : 0});
  // The getter runs at once, only to report the current state in the log.
  const bool on = getter() != 0;
  log_line("liga/desliga no menu %s%s (atual: %s)", g_toggles.back().menu_group == 1 ? "Cheats" : "Mods",
           vkey ? " e por tecla" : "", on ? "ligado" : "desligado");
}

void api_corner_panel(int32_t corner, const wchar_t* title, const wchar_t* const* lines, int32_t count) {
  // Corners outside 0 to 3 are ignored.
  if (corner >= 0 && corner <= 3)
    overlay_corner_panel(current_frame(), unsigned(corner), take_text(title), take_lines(lines, count));
}

void api_menu_group(int32_t group) {
  // Any value other than 1 selects group 0.
  if (PluginRecord* p = current_plugin()) p->menu_group = group == 1 ? 1 : 0;
}

void api_overlay_image(int32_t key, const uint32_t* pixels, int32_t width, int32_t height, float x, float y, float w,
                       float h, int32_t alpha) {
  if (width > kImageSideMax || height > kImageSideMax) return;
  overlay_item_set(current_frame(), key, pixels, width, height, take_coord(x), take_coord(y), take_coord(w),
                   take_coord(h), alpha);
  // Keys set during init are remembered so plugin_init can hide them if init fails.
  if (g_plugin_initializing) g_plugin_initializing->init_images.push_back(key);
}

int32_t api_overlay_hit(int32_t x, int32_t y, int32_t radius, int32_t min_w, int32_t max_w) {
  return overlay_hit_test(x, y, radius, min_w, max_w);
}

void api_set_speed(int32_t factor) { ff_set_speed(factor); }

// The music file must lie in a mod folder, the mods folder or the program folder,
// judged by its text first and reached through no link.
void api_set_music(const wchar_t* path) {
  // A null path clears the music.
  if (!path) {
    bgm_set_path(nullptr);
    return;
  }
  const std::wstring given = take_text(path);
  if (!name_allowed(given, NameForm::kPath)) return;
  const FsPlace place = mods_named_place(given);
  // Only a path judged in place is used, as its full path; every other place is logged with its
  // reason and ignored.
  if (place == FsPlace::kInPlace) {
    bgm_set_path(fs_full_path(given).c_str());
    return;
  }
  log_line("set_music: %s %s (ignorado)", mods_utf8(given).c_str(), mods_place_words(place));
}

int32_t api_query_rects(float x0, float y0, float x1, float y1, float* out, int32_t capacity) {
  // A negative capacity is passed on as 0.
  return overlay_rects_query(take_coord(x0), take_coord(y0), take_coord(x1), take_coord(y1), out,
                             std::max(capacity, 0));
}

void fill_table(PluginRecord& r) {
  PluginApi& a = r.api;
  // Resetting first leaves every entry not assigned below as zero.
  a = PluginApi{};
  a.version = HMMOD_API_VERSION;
  // Points into the record's own string; records sit on the heap behind stable pointers, so this
  // stays valid while the record exists.
  a.mod_dir = r.mod_dir.c_str();
  a.guest_ptr = api_guest_ptr;
  a.get_reg = api_get_reg;
  a.set_reg = api_set_reg;
  a.hook = api_hook;
  a.call_original = api_call_original;
  a.call = api_call;
  a.buttons = api_buttons;
  a.frame = api_frame;
  a.module_loaded = api_module_loaded;
  a.popup = api_popup;
  a.log = plugin_log;
  a.guest_alloc = plugin_guest_alloc;
  a.add_number = api_add_number;
  a.add_toggle = api_add_toggle;
  a.corner_panel = api_corner_panel;
  a.menu_group = api_menu_group;
  a.overlay_image = api_overlay_image;
  a.overlay_hit = api_overlay_hit;
  a.set_speed = api_set_speed;
  a.set_music = api_set_music;
  a.query_rects = api_query_rects;
}

// Wraps both in commas so only whole entries match: list ABC,DEF becomes ,ABC,DEF, and serial DEF
// gives ,DEF, which is found, while serial DE gives ,DE, which is not.
bool list_has_serial(const char* list, const std::string& serial) {
  std::string padded(1, ',');
  padded.append(list, strnlen(list, kGameIdsMax)).push_back(',');
  std::string token(1, ',');
  token.append(serial).push_back(',');
  return padded.find(token) != std::string::npos;
}

// A plug-in that exports a non-empty hmmod_game_ids list fits only the serials listed; one without
// it fits only kSiblingSerial.
bool fits_this_disc(void* module) {
  const std::string serial = game_id();
  // The export is the address of a pointer to the comma-separated list, hence the extra
  // indirection.
  auto ids = static_cast<const char* const*>(g_plugin_lib.symbol(module, "hmmod_game_ids"));
  if (ids && *ids) return list_has_serial(*ids, serial);
  return serial == kSiblingSerial;
}

void remove_toggles_of(PluginRecord* p) {
  g_toggles.erase(std::remove_if(g_toggles.begin(), g_toggles.end(), [p](const ModToggle& t) { return t.owner == p; }),
                  g_toggles.end());
}

}  // namespace

// A hook owner that is not in g_plugins is never returned.
PluginRecord* current_plugin() {
  if (g_plugin_initializing) return g_plugin_initializing;
  auto* owner = static_cast<PluginRecord*>(g_hook_owner);
  if (owner && std::find(g_plugins.begin(), g_plugins.end(), owner) != g_plugins.end()) return owner;
  return nullptr;
}

int32_t plugin_log(const char* format, ...) {
  if (!format) return 0;
  char buf[kLogBuffer];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // Trailing line breaks are stripped because write_log adds its own; the length after stripping
  // is returned.
  size_t n = strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  write_log(buf);
  return int32_t(n);
}

uint32_t plugin_guest_alloc(uint32_t size) {
  // Rounds the cursor up to 16 bytes, so 0x08400005 becomes 0x08400010.
  const u32 start = (g_alloc_cursor + 15) & ~15u;
  // Zero sizes are refused. The room check subtracts instead of adding, so start plus size cannot
  // wrap. Granted blocks are zero-filled and stay taken until plugins_reset.
  if (size != 0 && start <= kGuestAllocEnd && kGuestAllocEnd - start >= size) {
    g_alloc_cursor = start + size;
    memset(guest_ptr(start), 0, size);
    return start;
  }
  log_line("guest_alloc: sem espaco para %u bytes", size);
  return 0;
}

bool plugin_init(std::unique_ptr<PluginRecord>& record, HmInitFn init) {
  PluginRecord* r = record.get();
  fill_table(*r);
  g_plugin_initializing = r;
  const int32_t result = init(&r->api);
  g_plugin_initializing = nullptr;
  if (result == 0) {
    // Ownership passes to g_plugins; on failure the record stays with the caller's pointer and is
    // destroyed with it.
    g_plugins.push_back(record.release());
    fprintf(stderr, "[mods] %s: plugin carregado\n", r->mod_name.c_str());
    return true;
  }
  // Hooks go first, so none still points into the plug-in once the caller unloads its DLL.
  hooks_remove_owner(r);
  remove_toggles_of(r);
  // Its images point into its memory, which goes away with it.
  for (int32_t key : r->init_images) overlay_item_hide(key);
  fprintf(stderr, "[mods] %s: init devolveu %d (ignorado)\n", r->mod_name.c_str(), result);
  return false;
}

bool plugin_accept(const std::string& mod_name, const std::wstring& mod_dir, void* module) {
  if (!fits_this_disc(module)) {
    fprintf(stderr, "[mods] %s: plugin nao e para o jogo %s (ignorado)\n", mod_name.c_str(), game_id().c_str());
    // Each refusal frees the DLL here, so the caller never has to.
    g_plugin_lib.unload(module);
    return false;
  }
  auto init = reinterpret_cast<HmInitFn>(g_plugin_lib.symbol(module, "hmmod_init"));
  if (!init) {
    fprintf(stderr, "[mods] %s: plugin.dll sem hmmod_init (ignorado)\n", mod_name.c_str());
    g_plugin_lib.unload(module);
    return false;
  }
  auto record = std::make_unique<PluginRecord>();
  record->mod_name = mod_name;
  record->mod_dir = mod_dir;
  record->module = module;
  if (plugin_init(record, init)) return true;
  g_plugin_lib.unload(module);
  return false;
}

void plugins_add_cheats(const std::wstring& program_dir) {
  auto record = std::make_unique<PluginRecord>();
  record->mod_name = "Cheats";
  record->mod_dir = program_dir;
  // The sibling game gets the full Cheats init and no g_cheats_plugin, so plugins_frame never
  // steps it. Other games get the basic init and, when it succeeds, a per-frame step.
  if (game_id() == kSiblingSerial) {
    plugin_init(record, cheats_init_full);
    return;
  }
  PluginRecord* r = record.get();
  if (plugin_init(record, cheats_init_basic)) g_cheats_plugin = r;
}

void plugins_frame() {
  if (g_cheats_plugin) as_current(g_cheats_plugin, [] { cheats_frame(); });
}

void plugins_on_mark(uint32_t mark) {
  for (PluginRecord* p : g_plugins) {
    // Records without a DLL, such as Cheats, have no export to look up, and without a symbol
    // function nothing can be looked up.
    if (!p->module || !g_plugin_lib.symbol) continue;
    // The export is looked up again on every mark; plug-ins without it are skipped.
    auto fn = reinterpret_cast<HmMarkFn>(g_plugin_lib.symbol(p->module, "hmmod_marca"));
    if (fn) as_current(p, [&] { fn(mark); });
  }
}

bool toggle_key_reserved(int vk) {
  return std::find(std::begin(kReservedKeys), std::end(kReservedKeys), vk) != std::end(kReservedKeys) ||
         is_host_hotkey(vk);
}

int toggle_by_key(int vk) {
  // 0 means no key, so it never matches.
  if (vk == 0) return -1;
  // Keys are unique among toggles, so at most one matches; its index is returned after the flip.
  for (size_t i = 0; i < g_toggles.size(); i++)
    if (g_toggles[i].vkey == vk) {
      toggle_flip(int(i));
      return int(i);
    }
  return -1;
}

void toggle_flip(int index) {
  if (index < 0 || size_t(index) >= g_toggles.size()) return;
  // A copy, because the setter runs plug-in code that could add a toggle and move the vector's
  // storage.
  const ModToggle t = g_toggles[size_t(index)];
  // Flips by reading the current state and writing its opposite, with the owner as current
  // plug-in.
  as_current(t.owner, [&] { t.setter(t.getter() == 0 ? 1 : 0); });
}

bool toggle_state(int index) {
  if (index < 0 || size_t(index) >= g_toggles.size()) return false;
  const ModToggle& t = g_toggles[size_t(index)];
  bool on = false;
  as_current(t.owner, [&] { on = t.getter() != 0; });
  return on;
}

int toggle_count() { return int(g_toggles.size()); }

int toggle_group(int index) {
  return (index >= 0 && size_t(index) < g_toggles.size()) ? g_toggles[size_t(index)].menu_group : 0;
}

std::wstring toggle_label(int index) {
  if (index < 0 || size_t(index) >= g_toggles.size()) return std::wstring();
  const ModToggle& t = g_toggles[size_t(index)];
  // Keys 0x70 to 0x87 are named by their number, so 0x70 gives F1 and 0x87 gives F24; a tab
  // separates label from key.
  if (t.vkey >= 0x70 && t.vkey <= 0x87) return t.label + L"\tF" + std::to_wstring(t.vkey - 0x6F);
  if (t.vkey == 0) return t.label;
  const std::wstring name = toggle_key_name(t.vkey);
  // Without a system name for the key, the label shows alone.
  return name.empty() ? t.label : t.label + L"\t" + name;
}

void plugins_reset() {
  for (PluginRecord* p : g_plugins) {
    // Hooks are removed before the DLL is unloaded, so none is left pointing into freed code.
    hooks_remove_owner(p);
    if (p->module && g_plugin_lib.unload) g_plugin_lib.unload(p->module);
    delete p;
  }
  g_plugins.clear();
  g_toggles.clear();
  g_plugin_initializing = nullptr;
  g_cheats_plugin = nullptr;
  g_alloc_cursor = kGuestAllocStart;
}

// The frame loop runs the plug-ins each frame step and mark, and the window flips their toggles by key.
static void join_frame_loop() {
  g_extension_hooks.plugins_frame = plugins_frame;
  g_extension_hooks.plugins_mark = plugins_on_mark;
  g_extension_hooks.toggle_by_key = toggle_by_key;
  g_extension_hooks.toggle_state = toggle_state;
  g_extension_hooks.toggle_label = toggle_label;
}
HM_STARTUP(join_frame_loop);
