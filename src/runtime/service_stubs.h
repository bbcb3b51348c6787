// Stand-ins for services of subsystems that are not built yet (window and frame
// loop, session log, captures, audio). Each does the least its callers rely on;
// the owning subsystem replaces it, and removes it from here, when it lands.
// Other stand-ins join this file as their callers appear.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/guest.h"

// --- game window, frame loop and diagnostics ---

// Host frame counter: 0 before the first frame, +1 per display_present.
uint64_t current_frame();
// The per-vertical-blank host step; here it only advances the frame counter.
void display_present();
// Appends text to the session log file only; no log file is open yet.
void log_write(const char* text);
// Flushes standard error (and later the session log). Safe to call repeatedly.
void diag_finish();
// A module was registered: diagnostic scene captures would be scheduled here.
void cap_schedule_scene();
// Orderly quit of the whole program with exit code 0.
[[noreturn]] void game_exit();

// --- audio ---

// Stops the audio output thread when one runs; none runs yet.
void audio_stop();

// --- input (the window subsystem samples it once per frame) ---

// Button word of the current frame; no input is sampled yet.
uint32_t ctrl_buttons();
// Analog word: low byte X, high byte Y; both centred while no input exists.
uint32_t ctrl_analog();
// Brief on-screen notice; does nothing before the game window exists.
// Stand-in: keeps the last text so callers' tests can read it.
void show_toast(const char* text);
extern std::string g_last_toast;

// --- high-resolution font overlay ---

// A 4-bit glyph drawn into the game's glyph buffer, levels 0..15 in row order.
// Stand-in: the overlay is off, so nothing is stored.
void hdfont_store_glyph(uint32_t code_point, int x, int y, int top, const uint8_t* levels, int width,
                        int height);

// --- save-state pairs of subsystems not built yet (taken and restored in the
// save-state order; each stand-in record holds nothing) ---

// When set, each stand-in pair reports its name ("io_snapshot", ...), so
// the save-state order can be watched until the real pairs exist.
extern void (*g_snapshot_pair_observer)(const char* name);

// Audio functions; no movie is ever open yet.
struct AudioSnap {};
std::shared_ptr<AudioSnap> audio_snapshot();
void audio_restore(const AudioSnap& snap);
bool mpeg_movie_playing();
extern bool g_movie_open;  // stand-in's answer, false unless a test sets it

// File functions.
struct IoSnap {};
std::shared_ptr<IoSnap> io_snapshot();
void io_restore(const IoSnap& snap);

// Utility dialogs: save data, message, keyboard, network configuration.
struct Dialog {};
std::shared_ptr<std::array<Dialog, 4>> utility_snapshot();
void utility_restore(const std::array<Dialog, 4>& dialogs);

// --- textures, images and fonts ---

// Copies the system-text replacements of a disc file into bytes read from it; none exist yet.
void pctext_patch(uint32_t first_sector, uint32_t position, uint8_t* buf, uint32_t count);
