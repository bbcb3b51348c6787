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

// --- pacing ---

bool ritmo_chain_active() { return false; }
int64_t ritmo_chain_time() { return 0; }
void lat_report(int, double) {}

// --- window, settings and frame statistics ---

HostStubs g_host_stubs;


void ach_mark_casual(const char* reason) { g_host_stubs.casual = reason; }

void ritmo_phase_lock(int64_t) {}
void interp_suspend_check(double) {}
double g_vk_queue_wait_ms = 0;
void presenter_schedule() {}
void presenter_drain() {}


void tex_usage_marks(u32) {}
bool ritmo_suspended() { return false; }


