/*
 * Fills the three hook tables with do-nothing defaults, so the frame loop can call any hook before
 * its owner installs one. Frames and marks are dropped, toggle and mod lookups answer -1 or false,
 * and there is no overlay picture.
 */
#include "host/top_layer_hooks.h"

namespace {

void nobody_hears_frames() {}
void nobody_hears_marks(uint32_t) {}
void nobody_hears_casual_play(const char*) {}
int no_toggle_key(int) { return -1; }
bool toggle_off(int) { return false; }
std::wstring no_toggle_label(int) { return {}; }

int mod_not_installed(const char*) { return -1; }
bool mod_off(int) { return false; }
void no_mod_to_switch(int, bool) {}
bool no_mod_file(const char*) { return false; }

const u32* no_overlay(u64) { return nullptr; }
u64 no_overlay_images() { return 0; }
void no_corner_panel(u64, unsigned, const std::wstring&, const std::vector<std::wstring>&) {}

}  // namespace

// Entries follow the struct's member order. nobody_hears_frames fills both plugins_frame and
// achievements_frame.
ExtensionHooks g_extension_hooks = {nobody_hears_frames, nobody_hears_frames, nobody_hears_marks,
                                    nobody_hears_casual_play, no_toggle_key, toggle_off, no_toggle_label};
ModSwitches g_mod_switches = {mod_not_installed, mod_off, no_mod_to_switch, no_mod_file};
OverlayHooks g_overlay_hooks = {no_overlay, no_overlay_images, no_corner_panel};
