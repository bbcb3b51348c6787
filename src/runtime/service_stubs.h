// The one place for stand-ins of services whose subsystems are not built yet
// (audio
// and movies, GPU back-ends and the GPU texture cache, textures and fonts,
// interpolation and pacing, the launcher, PC extensions). Each does the
// least its callers rely on; the owning subsystem replaces it, and removes it
// from here, when it lands.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/guest.h"
#include "runtime/host_helpers.h"
// Real services that once stood here; their callers still reach them through this header.
#include "audio/atrac.h"
#include "audio/ffmpeg_preload.h"
#include "audio/mixer.h"
#include "audio/mpeg.h"
#include "audio/mpeg_hd.h"
#include "extensions/mod_files.h"
#include "extensions/mods.h"
#include "extensions/plugins.h"
#include "host/captures.h"
#include "host/cpuprof.h"
#include "host/ctl_channel.h"
#include "host/diag_session.h"
#include "host/frame_step.h"
#include "host/input.h"
#include "host/marks.h"
#include "host/menu_mouse.h"
#include "host/pads.h"
#include "host/presenter.h"
#include "host/pulse.h"
#include "host/ritmo.h"
#include "host/ritmo_deadlines.h"
#include "host/ritmo_load.h"
#include "host/sequences.h"
#include "host/text_input.h"
#include "ge/gpu_stats.h"
#include "gpu/gpu.h"
#include "interp/interp.h"
#include "launcher/overlay_scene.h"
#include "launcher/overlay_state.h"

// --- frame step: what it calls of subsystems not built yet ---

// Achievements, once per frame step.
void ach_on_frame();


// --- PC extensions (mods, achievements) ---

// A disc file starting at this sector is being opened: achievement events for
// known movies. Cannot refuse the open.
void ach_on_movie_open(uint32_t first_sector);
// Save data just loaded (loaded = 1) or saved (0): achievement progress.
void ach_scan_save(const uint8_t* data, size_t size, int loaded);

// The built-in cheats: both init functions keep the plug-in and register
// nothing; the frame step does nothing.
int32_t cheats_init_basic(const PluginApi* api);
int32_t cheats_init_full(const PluginApi* api);
void cheats_frame();

// --- game window and input, as the graphics engine observes frames ---



// --- what the window, settings and frame statistics call of subsystems not built yet ---

// A casual event for the achievements ("speedhack").
void ach_mark_casual(const char* reason);

// Pacing and interpolation.
extern double g_vk_queue_wait_ms;  // Vulkan queue waits, total ms



// What the stand-ins above were asked, for tests (removed with them).
struct HostStubs {
  std::string casual;
};
extern HostStubs g_host_stubs;

#ifdef _WIN32

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);

// --- PC extensions ---
void ach_start();
#endif
