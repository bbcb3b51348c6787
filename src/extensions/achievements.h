// Game events for the companion launcher's achievements: progress read from
// the main save data, four movies, casual-play marks. Only for the supported
// disc; for any other serial every entry point does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr size_t kAchMainSaveMin = 87136;  // smaller saves are not the main save

void ach_start();
void ach_on_frame();
// Save data written (loaded false) or read (loaded true).
void ach_scan_save(const uint8_t* data, size_t size, int loaded);
// A disc file starting at this sector is being opened.
void ach_on_movie_open(uint32_t first_sector);
void ach_mark_casual(const char* reason);

// How the movies are found on the disc (the disc layer in the program).
using AchDiscLookup = int (*)(std::string_view path, uint32_t* first_sector, uint32_t* size, bool* is_dir);
extern AchDiscLookup g_ach_disc_lookup;

// Back to the state before ach_start (tests).
void ach_events_reset();
