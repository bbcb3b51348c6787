// What the frame loop hands up to the extensions and the launcher above it:
// each frame step and player mark for the plug-ins and the achievements, the
// plug-ins' toggles for the window's keys, the mods the graphics settings read
// and switch, and the in-game overlay's picture. Their owners set these at
// start-up; until then nothing hears a frame or a mark, no toggle or mod
// exists and no overlay is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/guest.h"

struct ExtensionHooks {
  // Every frame step: the plug-ins, then the achievements.
  void (*plugins_frame)();
  void (*achievements_frame)();
  // A player mark for the plug-ins; a casual-play mark ("speedhack") for the achievements.
  void (*plugins_mark)(uint32_t mark);
  void (*casual_play)(const char* reason);
  // The plug-ins' toggles: the one a key flips (-1 none), its state and its menu label.
  int (*toggle_by_key)(int vk);
  bool (*toggle_state)(int index);
  std::wstring (*toggle_label)(int index);
};
extern ExtensionHooks g_extension_hooks;

// The installed mods as the graphics settings see them (index -1: not installed).
struct ModSwitches {
  int (*index)(const char* folder);
  bool (*is_enabled)(int index);
  void (*set_enabled)(int index, bool on);
  // Whether an enabled mod carries a file of this name.
  bool (*enabled_have_file)(const char* name);
};
extern ModSwitches g_mod_switches;

// The in-game overlay: its picture for this frame step (null: none), the
// serial of its images, and the corner panel that shows a notice.
struct OverlayHooks {
  const u32* (*scene)(u64 frame);
  u64 (*image_serial)();
  void (*corner_panel)(u64 frame, unsigned corner, const std::wstring& title, const std::vector<std::wstring>& lines);
};
extern OverlayHooks g_overlay_hooks;
