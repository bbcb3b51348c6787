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

// --- save states ---

// Serves a pending save or load request at the top of a scheduler pass; none
// can be raised yet.
void service_state_request();

// --- textures, images and fonts ---

// Copies the system-text replacements of a disc file into bytes read from it; none exist yet.
void pctext_patch(uint32_t first_sector, uint32_t position, uint8_t* buf, uint32_t count);
