#include "runtime/service_stubs.h"

#include <cstdio>

#include "runtime/fatal.h"

namespace {
uint64_t g_frame_counter = 0;

int g_text_input_status = 0;
std::u16string g_text_input_text;
}  // namespace

uint64_t current_frame() { return g_frame_counter; }

void display_present() { ++g_frame_counter; }

void log_write(const char*) {}

void diag_finish() { fflush(stderr); }

void cap_schedule_scene() {}

void game_exit() { exit_with(0); }

void audio_stop() {}

int text_input_open(const std::u16string&, const std::u16string& initial, int) {
  g_text_input_text = initial;
  g_text_input_status = 3;
  return g_text_input_status;
}

int text_input_take(std::u16string* text) {
  int status = g_text_input_status;
  if (status == 2 || status == 3) {
    *text = g_text_input_text;
    g_text_input_status = 0;
  }
  return status;
}

void mpeg_on_file_open(uint32_t) {}

bool mods_open_replacement(uint32_t, FILE**, int64_t*, uint64_t*) { return false; }

bool mods_replacement_size(uint32_t, uint64_t*) { return false; }

void mods_patch_dir_records(uint32_t, uint8_t*, uint32_t) {}

void ach_on_movie_open(uint32_t) {}

void ach_scan_save(const uint8_t*, size_t, int) {}

uint32_t ctrl_buttons() { return 0; }

uint32_t ctrl_analog() { return 0x8080; }

std::string g_last_toast;

void show_toast(const char* text) { g_last_toast = text; }

void hdfont_store_glyph(uint32_t, int, int, int, const uint8_t*, int, int) {}

// --- save-state pairs of subsystems not built yet ---

void (*g_snapshot_pair_observer)(const char* name) = nullptr;

namespace {
void seen(const char* name) {
  if (g_snapshot_pair_observer != nullptr) g_snapshot_pair_observer(name);
}
}  // namespace

std::shared_ptr<AudioSnap> audio_snapshot() {
  seen("audio_snapshot");
  return std::make_shared<AudioSnap>();
}
void audio_restore(const AudioSnap&) { seen("audio_restore"); }
bool g_movie_open = false;
bool mpeg_movie_playing() { return g_movie_open; }

void pctext_patch(uint32_t, uint32_t, uint8_t*, uint32_t) {}
