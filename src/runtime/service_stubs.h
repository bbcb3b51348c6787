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
#include "extensions/achievements.h"
#include "extensions/cheats.h"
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



// --- game window and input, as the graphics engine observes frames ---



// --- what the window, settings and frame statistics call of subsystems not built yet ---


// A player mark's number for the report of the texture usage.
void tex_usage_marks(u32 mark);




#ifdef _WIN32

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);
#endif
