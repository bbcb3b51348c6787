// The program's command line and the name of the save-folder mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class DiscMode { none, install, verify };

struct CommandLine {
  bool prepare = false;
  bool prepare_textures = false;
  std::wstring game;       // disc image for preparation
  std::string iso;         // disc image to play, UTF-8
  std::wstring data;       // installed game folder to play
  DiscMode disc_mode = DiscMode::none;
  std::wstring disc_image;   // image to install or verify against
  std::wstring disc_target;  // optional target folder
};

// args[0] is the program and is not read; raw is the whole command line as typed.
CommandLine parse_command_line(const std::vector<std::wstring>& args, const std::wstring& raw);

// 32-bit FNV-1a over the folder's UTF-16 units, each lower-cased.
uint32_t folder_hash(const std::wstring& folder);

// "Local\HallowmereVantor_%08x" from FNV-1a over the lower-cased folder's UTF-16 units.
std::wstring save_folder_mutex_name(const std::wstring& folder);
