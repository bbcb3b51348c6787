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

void service_state_request() {}

void pctext_patch(uint32_t, uint32_t, uint8_t*, uint32_t) {}
