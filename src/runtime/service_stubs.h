// Stand-ins for services of subsystems that are not built yet (window and frame
// loop, session log, captures, audio). Each does the least its callers rely on;
// the owning subsystem replaces it, and removes it from here, when it lands.
// Other stand-ins join this file as their callers appear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
// A short notice in the game window; nothing before the window exists (none yet).
void show_toast(const char* text);

// Native text entry over the game window. Status: 0 idle, 1 typing, 2 accepted,
// 3 cancelled. Without a window the entry ends at once as cancelled with the
// initial text, which is all this stand-in does.
int text_input_open(const std::u16string& prompt, const std::u16string& initial, int max_len);
// When the status is 2 or 3, hands out the final text and goes back to 0.
int text_input_take(std::u16string* text);

// --- audio ---

// Stops the audio output thread when one runs; none runs yet.
void audio_stop();
// A disc file starting at this sector is being opened: a replacement movie
// would be armed here. Cannot refuse the open.
void mpeg_on_file_open(uint32_t first_sector);

// --- PC extensions (mods, achievements) ---

// True when a mod replaces the disc file whose extent holds sector: *stream is
// the replacement opened for binary reading, *data_offset the byte in it that
// matches the sector, *size the bytes from there to its end. No mods yet.
bool mods_open_replacement(uint32_t sector, FILE** stream, int64_t* data_offset, uint64_t* size);
// True, with the replacement's size, when a replacement starts exactly at sector.
bool mods_replacement_size(uint32_t sector, uint64_t* size);
// Writes replacement sizes into the directory records held by raw sectors just read.
void mods_patch_dir_records(uint32_t first_sector, uint8_t* buf, uint32_t sector_count);
// A disc file starting at this sector is being opened: achievement events for
// known movies. Cannot refuse the open.
void ach_on_movie_open(uint32_t first_sector);
// Save data just loaded (loaded = 1) or saved (0): achievement progress.
void ach_scan_save(const uint8_t* data, size_t size, int loaded);

// --- save states ---

// Serves a pending save or load request at the top of a scheduler pass; none
// can be raised yet.
void service_state_request();

// --- textures, images and fonts ---

// Copies the system-text replacements of a disc file into bytes read from it; none exist yet.
void pctext_patch(uint32_t first_sector, uint32_t position, uint8_t* buf, uint32_t count);
