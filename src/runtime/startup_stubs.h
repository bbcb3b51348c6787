// Stand-ins for the start-up services of subsystems that are not built yet
// (session work folder and game window, launcher, audio and movies, textures,
// PC extensions, native replacements). Each does the least main relies on; the
// owning subsystem replaces it, and removes it from here, when it lands.
#pragma once

#include <string>

#include "runtime/host_helpers.h"

// --- game window, frame loop and diagnostics ---
void diag_session_start();
void diag_workdir();
void game_window_create();
void set_restart_iso(const std::string& utf8_path);
void set_restart_data_dir(const std::wstring& folder);

// --- audio and movies ---
void ffmpeg_preload();
void mpeg_prewarm_opening();

// --- textures, images and fonts ---
bool pack_prepare(const std::wstring& pack, const std::wstring& base, int mode, ProgressFn progress, void* user,
                  std::wstring* error);
void tex_start();

// --- launcher and overlay ---
// Runs the launcher window; both outputs empty when the user closed it.
void launcher_main(std::string* iso_utf8, std::wstring* folder);
// A modal message box; here it only logs the text, so a scripted run never blocks.
int dark_message_box(void* owner, const std::wstring& text, const std::wstring& caption, unsigned flags);

// --- PC extensions and native replacements ---
void ach_start();
void mods_scan();
void plugins_load();
void swaps_enable();
