// Stand-ins for services of subsystems that are not built yet (window and frame
// loop, session log, captures, audio). Each does the least its callers rely on;
// the owning subsystem replaces it, and removes it from here, when it lands.
// Other stand-ins join this file as their callers appear.
#pragma once

#include <cstdint>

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
void show_toast(const char* text);

// --- high-resolution font overlay ---

// A 4-bit glyph drawn into the game's glyph buffer, levels 0..15 in row order.
// Stand-in: the overlay is off, so nothing is stored.
void hdfont_store_glyph(uint32_t code_point, int x, int y, int top, const uint8_t* levels, int width,
                        int height);
