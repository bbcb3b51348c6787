#include "runtime/service_stubs.h"

#include <cstdio>

#include "runtime/fatal.h"

namespace {
uint64_t g_frame_counter = 0;
}

uint64_t current_frame() { return g_frame_counter; }

void display_present() { ++g_frame_counter; }

void log_write(const char*) {}

void diag_finish() { fflush(stderr); }

void cap_schedule_scene() {}

void game_exit() { exit_with(0); }

void audio_stop() {}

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

std::shared_ptr<IoSnap> io_snapshot() {
  seen("io_snapshot");
  return std::make_shared<IoSnap>();
}
void io_restore(const IoSnap&) { seen("io_restore"); }

std::shared_ptr<std::array<Dialog, 4>> utility_snapshot() {
  seen("utility_snapshot");
  return std::make_shared<std::array<Dialog, 4>>();
}
void utility_restore(const std::array<Dialog, 4>&) { seen("utility_restore"); }

void pctext_patch(uint32_t, uint32_t, uint8_t*, uint32_t) {}
