// The program's command line.
#pragma once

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
