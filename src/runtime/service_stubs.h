// Every subsystem is built now, so no stand-in is left here: this header only
// gathers the services' own headers for the callers that still include it.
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

// --- what the window, settings and frame statistics call of subsystems not built yet ---
