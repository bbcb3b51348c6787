// High-definition replacement movies: a mod's NAME.h264 stands in for the
// disc's movie NAME.pmf. A thread decodes it at 1920 x 1088 while the game
// plays its own movie, and one replacement picture is shown for every picture
// the game decodes. A replacement named "opening..." is decoded ahead at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kHdWidth = 1920, kHdHeight = 1088;
inline constexpr size_t kHdQueueMax = 5;  // the decoder waits while more are queued

struct HdFrame {
  const uint32_t* pixels = nullptr;  // 0x00RRGGBB, row stride kHdWidth
  int width = 0, height = 0;
  uint32_t number = 0;
};

// A disc file starting at this sector is opened: arms the mod's replacement
// for it and, while a movie plays, switches to it. Cannot refuse the open.
void mpeg_on_file_open(uint32_t first_sector);
// The same with the disc lookup given: true with the first sector of a file.
using DiscLookup = std::function<bool(const std::string& path, uint32_t* first_sector)>;
void mpeg_on_file_open_with(uint32_t first_sector, const DiscLookup& lookup);
// The current replacement picture; false when none is active or decoded yet.
bool mpeg_hd_frame(HdFrame* frame);
// The game decoded one more picture.
void mpeg_hd_advance();
void mpeg_hd_stop();
void mpeg_start_hd_decode();
bool mpeg_hd_armed();
bool mpeg_hd_active();
// Start-up: decodes the first pictures of an "opening" replacement ahead.
void mpeg_prewarm_opening();
// Reads the file and the offset of every access unit (at its delimiter).
void mpeg_read_h264_file(const std::wstring& path, std::vector<uint8_t>* data, std::vector<size_t>* offsets);
// The offsets of the access units in data.
std::vector<size_t> h264_unit_offsets(const std::vector<uint8_t>& data);
// Test views: the owed count, the pictures queued, decoding finished.
int mpeg_hd_owed();
size_t mpeg_hd_queued();
bool mpeg_hd_finished();
// The pre-decoded file data still held, once the pre-warm thread has ended.
size_t mpeg_prewarm_held_bytes();
// The file data and pictures the replacement player holds, queued ones included.
size_t mpeg_hd_held_bytes();

// Where the replacements come from: the mods list their NAME.h264 files and
// give the path the host's file functions take for one. Set by the mods at
// start-up; until then there is none.
struct HdMovieSource {
  std::vector<std::wstring> (*files)();
  std::filesystem::path (*host_path)(const std::wstring& file);
};
extern HdMovieSource g_hd_movie_source;
