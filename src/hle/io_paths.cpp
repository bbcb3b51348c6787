#include "hle/io_paths.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/safe_files.h"

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool component_inside(std::string_view c) {
  if (c.empty() || c == ".") return true;
  if (c.find(':') != std::string_view::npos) return false;  // drive letter or alternate stream
  // Windows drops trailing dots and spaces: "..", "..." and ".. " all climb or vanish.
  size_t last = c.find_last_not_of(". ");
  if (last == std::string_view::npos) return false;
  return !name_is_device(c.substr(0, last + 1));
}

}  // namespace

GuestPath split_guest_path(std::string_view guest_path, std::string_view current_dir) {
  std::string full(guest_path);
  std::replace(full.begin(), full.end(), '\\', '/');
  if (full.find(':') == std::string::npos) {
    std::string prefixed(current_dir);
    if (prefixed.empty() || prefixed.back() != '/') prefixed += '/';
    full = prefixed + full;
  }
  GuestPath out;
  size_t colon = full.find(':');
  if (colon == std::string::npos) {
    out.device = lower_ascii(full);
    out.path = full;
    return out;
  }
  out.device = lower_ascii(std::string_view(full).substr(0, colon));
  size_t start = full.find_first_not_of('/', colon + 1);
  if (start != std::string::npos) out.path = full.substr(start);
  return out;
}

bool io_is_disc_device(std::string_view device) {
  return device == "disc0" || device == "disc" || device == "umd0" || device == "umd1" || device == "umd";
}

bool io_is_host_device(std::string_view device) {
  return device == "ms0" || device == "fatms" || device == "host0";
}

bool host_relative_path_inside(std::string_view rel) {
  if (!rel.empty() && is_separator(rel.front())) return false;
  size_t begin = 0;
  while (begin <= rel.size()) {
    size_t end = begin;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    if (!component_inside(rel.substr(begin, end - begin))) return false;
    begin = end + 1;
  }
  return true;
}

bool ms0_host_path(std::string_view path_part, std::string* host_path) {
  if (!host_relative_path_inside(path_part)) return false;
  *host_path = std::string(kMs0Root) + std::string(path_part);
  return true;
}

bool savedata_paths(std::string_view game, std::string_view save, std::string_view file, SavedataPaths* out) {
  std::string folder_name = std::string(game) + std::string(save);
  out->folder = kSavedataRoot + folder_name;
  out->file = out->folder + "/" + std::string(file);
  for (std::string_view name : {game, save, file}) {
    if (!name.empty() && is_separator(name.front())) return false;
  }
  return host_relative_path_inside(folder_name + "/" + std::string(file));
}

bool savedata_folder_is_a_save(const SavedataPaths& paths) {
  std::string_view name(paths.folder);
  name.remove_prefix(std::min(name.size(), std::strlen(kSavedataRoot)));
  return name.find_first_not_of(". ") != std::string_view::npos;
}

bool is_fmagic_family(std::string_view path_part) {
  static constexpr std::string_view kPrefix = "PSP_GAME/USRDIR/duel/bg/fmagic";
  return path_part.size() == std::strlen(kFmagicFallback) && path_part.substr(0, kPrefix.size()) == kPrefix;
}

void write_stat_record(uint8_t* out, bool is_dir, uint64_t size) {
  std::memset(out, 0, kStatRecordSize);
  uint32_t mode = is_dir ? 0x11FF : 0x21FF;
  uint32_t attributes = is_dir ? 0x10 : 0x20;
  std::memcpy(out + 0, &mode, 4);
  std::memcpy(out + 4, &attributes, 4);
  std::memcpy(out + 8, &size, 8);
}

void write_dirent_record(uint8_t* out, bool is_dir, uint64_t size, std::string_view name) {
  std::memset(out, 0, kDirentClearedSize);
  write_stat_record(out, is_dir, size);
  std::memcpy(out + kDirentNameOffset, name.data(), std::min(name.size(), kDirentNameMax));
}
