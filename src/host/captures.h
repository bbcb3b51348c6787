// Diagnostic captures: still images of the presented picture in the session's
// "_capturas/" folder with the index "indice.tsv". Kinds: "marca" (player
// marks, full-size PNG, kept), "cena" (45 steps after a module loaded), "lento"
// (after a slow step) and "periodico" (every few seconds, unless the picture
// looks like the last one); the last three are JPEG, at most 960 wide, only
// while captures are on, and rotated out beyond the maximum. Images are
// encoded and written on short-lived writer threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "runtime/guest.h"

// Writes RGBA pixels (R first) as a PNG or a JPEG; false on failure. The
// Windows build uses the imaging component; null fails every write.
using ImageSaveFn = bool (*)(const std::string& utf8_path, bool png, u32 width, u32 height, const u32* rgba);
extern ImageSaveFn g_image_save;

extern bool g_cap_enabled;
extern std::atomic<int> g_cap_pending_writers;
// The marks ask for a full capture now and two follow-ups.
extern bool g_mark_capture_pending;
extern int g_mark_followups;
extern u64 g_mark_followup_frame;
// Time of the last cap_salvar past its size check, and of the last capture written.
extern u64 g_cap_last_tick;
extern u64 g_cap_saved_tick;

using CapSignature = std::array<u8, 144>;

// Settings read once: HM_CAPTURAS (on unless unset, empty or exactly "0";
// a number above 1 is the period in seconds) and HM_CAPTURAS_MAX (20 or more).
struct CapSettings {
  bool enabled = false;
  int interval_ms = 4000;
  int max_files = 900;
};
CapSettings cap_settings_from(const char* capturas, const char* capturas_max);

void cap_config();
// F9: captures on or off, with a log line.
void cap_toggle();
// A module was registered: a "cena" capture 45 steps from now when captures are on.
void cap_schedule_scene();
// The kind to capture in this frame step (null none); now_ms is the tick count.
const char* cap_decide_at(u64 frame, u64 now_ms);
const char* cap_decide(u64 frame);
// One capture of a 0x00RRGGBB picture (top row first).
void cap_salvar_at(const char* kind, const u32* pixels, int width, int height, u64 now_ms);
void cap_salvar(const char* kind, const u32* pixels, int width, int height);

// The 16 x 9 luminance signature and the distance between two.
CapSignature cap_signature(const u32* pixels, int width, int height);
int cap_distance(const CapSignature& a, const CapSignature& b);
// "%05u_q%llu_%s.%s": png for "marca", jpg for the others.
std::string cap_file_name(u32 number, u64 frame, const char* kind);
// The index line of one written image.
std::string cap_index_line(const std::string& name, u64 frame, u64 ms, const char* kind, int width, int height);
// A file of the capture folder by its UTF-8 path.
FILE* cap_open_file(const std::string& utf8_path, const char* mode);
// The capture folder (session prefix + "_capturas/"), created when missing.
std::string cap_folder();

// The run's state back to the start (tests); the settings are read again.
void cap_reset();
u32 cap_count();
size_t cap_file_count();
