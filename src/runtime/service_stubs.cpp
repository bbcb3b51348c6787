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

void show_toast(const char*) {}

void hdfont_store_glyph(uint32_t, int, int, int, const uint8_t*, int, int) {}
