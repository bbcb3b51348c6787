/*
 * Holds the window state shared by the frame loop and the platform window: flags, the shown frame,
 * the title-bar notice, the wheel count and the HM_WINDOW parse. Notices write the base title plus
 * the message through g_window_set_title, which stays null until a window installs it.
 * title_notice_tick restores the plain title once g_frame reaches the expiry. The startup hook
 * sends service notices to show_toast.
 */
#include "host/window_state.h"

#include <cstdio>
#include <cstdlib>

#include "hle/frame_loop_hooks.h"
#include "runtime/dispatch.h"

bool g_window_exists = false;
bool g_fullscreen = false;
int32_t g_window_mode = 1;
bool g_exclusive_active = false;
bool g_main_window_swap = false;
uint64_t g_renderer_starts = 0;
bool g_cursor_hidden = false;
bool g_frame_modal = false;
bool g_window_focused = true;

ShownFrame g_shown;

// --- title and notices ---

std::string g_last_toast;
uint64_t g_notice_expiry = 0;
std::wstring g_notice_text;
void (*g_window_set_title)(const std::wstring& title) = nullptr;
void (*g_window_pump)() = nullptr;

namespace {

constexpr size_t kTitleMax = 199;
constexpr size_t kNoticeMax = 200;

void set_title(const std::wstring& title) {
  if (g_window_set_title) g_window_set_title(title);
}

// Plain English: each byte stands for its own character.
std::wstring plain_wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

const std::string& window_title() {
  // Built once per run. When HM_LOG_DIR is set, the title marks the run as an automated test.
  static const std::string title =
      getenv("HM_LOG_DIR") ? "Hallowmere 3 Vantor  [TESTE AUTOMATICO]" : "Hallowmere 3 Vantor";
  return title;
}

void window_title_toast(const std::wstring& message) {
  // The message is cut to 200 characters and the whole title to 199.
  const std::wstring m = message.substr(0, kNoticeMax);
  std::wstring title = plain_wide(window_title()) + L"  -  " + m;
  if (title.size() > kTitleMax) title.resize(kTitleMax);
  set_title(title);
  // The expiry is counted in frames from now.
  g_notice_expiry = g_frame + kNoticeFrames;
  g_notice_text = m;
}

void window_title_toast(const char* message) { window_title_toast(plain_wide(message)); }

void show_toast(const char* text) {
  // Only this overload records the last toast, and it does so even without a window.
  g_last_toast = text;
  if (g_window_exists) window_title_toast(text);
}

void show_toast(const std::wstring& text) {
  if (g_window_exists) window_title_toast(text);
}

void title_notice_tick() {
  // An expiry of 0 means no notice is waiting.
  if (g_notice_expiry == 0 || g_frame < g_notice_expiry) return;
  g_notice_expiry = 0;
  set_title(plain_wide(window_title()));
}

// --- mouse wheel ---

int32_t g_wheel_accum = 0;
int32_t g_wheel_notches = 0;

// Deltas add up in units of 120. Each whole notch moves the count, which is capped at plus or
// minus 8, and the rest carries over. Example: a delta of 300 gives two notches with 60 left.
void wheel_add(int delta) {
  constexpr int kNotch = 120, kMaxNotches = 8;
  g_wheel_accum += delta;
  while (g_wheel_accum >= kNotch) {
    g_wheel_accum -= kNotch;
    if (g_wheel_notches < kMaxNotches) g_wheel_notches++;
  }
  while (g_wheel_accum <= -kNotch) {
    g_wheel_accum += kNotch;
    if (g_wheel_notches > -kMaxNotches) g_wheel_notches--;
  }
}

// --- HM_WINDOW ---

WindowEnv parse_window_env(const char* text) {
  // Larger than any screen: such a size is a typo, not a placement.
  constexpr int kMaxSide = 16384;
  WindowEnv w;
  if (!text) return w;
  int n = sscanf(text, "%d,%d,%d,%d,%d,%d,%d", &w.x, &w.y, &w.width, &w.height, &w.fullscreen, &w.fps_overlay,
                 &w.maximised);
  // Placement needs at least four fields and both sides from 101 to 16384. The later fields are
  // optional and keep their defaults.
  w.place = n >= 4 && w.width > 100 && w.height > 100 && w.width <= kMaxSide && w.height <= kMaxSide;
  return w;
}

// The services' notices to the player go to the title bar.
static void show_service_notices() { g_show_notice = show_toast; }
HM_STARTUP(show_service_notices);
