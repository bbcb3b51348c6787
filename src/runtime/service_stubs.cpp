#include "runtime/service_stubs.h"

#include <chrono>
#include <cstdio>

#include "host/ctl_channel.h"



void ach_on_movie_open(uint32_t) {}

void ach_scan_save(const uint8_t*, size_t, int) {}

void ach_on_frame() {}

int32_t cheats_init_basic(const PluginApi*) { return 0; }
int32_t cheats_init_full(const PluginApi*) { return 0; }
void cheats_frame() {}


// --- window, settings and frame statistics ---

HostStubs g_host_stubs;


void ach_mark_casual(const char* reason) { g_host_stubs.casual = reason; }

double g_vk_queue_wait_ms = 0;


