/*
 * Splits guest path text into device and path, maps guest name bytes to wide host names and back
 * through one table, and judges ms0 host paths. The text checks (host_relative_path_inside,
 * ms0_host_path, savedata_paths) run before any host call. ms0_entry_reach then judges entries on
 * disk, and ms0_create_new_file builds on it.
 */
#include "hle/io_paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

#include "runtime/safe_files.h"

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The components of a path split at either separator, empty ones included
// ("a//b/" gives "a", "", "b", "").
std::vector<std::wstring_view> path_components(std::wstring_view path) {
  std::vector<std::wstring_view> out;
  size_t begin = 0;
  // Looping while begin <= size gives an empty path one empty component and a trailing separator a
  // trailing empty one; the views point into path, which must outlive them.
  while (begin <= path.size()) {
    size_t end = begin;
    while (end < path.size() && !is_separator(path[end])) ++end;
    out.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// Code page 1252's characters for the bytes 0x80 to 0x9F (the other bytes are the
// characters of the same number); the five bytes it leaves undefined keep their
// own number, as Windows' conversion gives them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool in_high_table(uint8_t byte) { return byte >= 0x80 && byte < 0xA0; }

wchar_t host_char(uint8_t byte) {
  return in_high_table(byte) ? static_cast<wchar_t>(kCp1252High[byte - 0x80]) : static_cast<wchar_t>(byte);
}

// Each of the 256 bytes round-trips through host_char and back; any other character, e.g. a CJK
// letter, becomes '?', so two host names can list alike.
char guest_byte(wchar_t c) {
  if (c < 0x100 && !in_high_table(static_cast<uint8_t>(c))) return static_cast<char>(c);
  for (size_t i = 0; i < std::size(kCp1252High); i++)
    if (static_cast<wchar_t>(kCp1252High[i]) == c) return static_cast<char>(0x80 + i);
  return '?';
}

// Trailing dots and spaces are trimmed before the device check, so 'con.' is checked as 'con'; a
// component made only of dots and spaces is refused.
bool component_inside(std::wstring_view c) {
  if (c.empty() || c == L".") return true;
  if (c.find(L':') != std::wstring_view::npos) return false;  // drive letter or alternate stream
  // Windows drops trailing dots and spaces: "..", "..." and ".. " all climb or vanish.
  size_t last = c.find_last_not_of(L". ");
  if (last == std::wstring_view::npos) return false;
  return !name_is_device(c.substr(0, last + 1));
}

// The path below the ms0 folder with "\\" separators, empty and "." components
// dropped, so its text matches the resolved path it is compared with.
std::wstring ms0_relative(std::wstring_view host_path) {
  std::wstring out;
  // Drops the first wcslen(kMs0Root) characters without looking at them, so host_path must start
  // with 'ms0/'; 'ms0/a//b/./c' gives 'a\b\c'.
  for (std::wstring_view c : path_components(host_path.substr(std::min(host_path.size(), std::wcslen(kMs0Root)))))
    if (!c.empty() && c != L".") out += (out.empty() ? L"" : L"\\") + std::wstring(c);
  return out;
}

void log_refused_ms0_entry(const std::wstring& host_path) {
  fprintf(stderr, "[io] %s e um link ou passa por um link dentro de ms0 (recusado)\n", mods_utf8(host_path).c_str());
}

}  // namespace

Ms0Reach ms0_entry_reach(const std::wstring& host_path) {
  const std::wstring folder = L"ms0";
  const std::wstring rel = ms0_relative(host_path);
  const std::wstring resolved = fs_final_path(folder);
  // An empty relative path is the ms0 folder itself: in place when fs_final_path resolves it,
  // missing when that result is empty.
  if (rel.empty()) return resolved.empty() ? Ms0Reach::kMissing : Ms0Reach::kInPlace;
  switch (fs_entry_place(folder, resolved, rel)) {
    case FsPlace::kInPlace: return Ms0Reach::kInPlace;
    case FsPlace::kMissing: return Ms0Reach::kMissing;
    default: break;
  }
  // Every other place fs_entry_place reports is refused and logged.
  log_refused_ms0_entry(host_path);
  return Ms0Reach::kRefused;
}

bool ms0_entry_allowed(const std::wstring& host_path, bool may_be_missing) {
  const Ms0Reach reach = ms0_entry_reach(host_path);
  return reach == Ms0Reach::kInPlace || (may_be_missing && reach == Ms0Reach::kMissing);
}

bool ms0_create_new_file(const std::wstring& host_path) {
  // The parent folder must be in place; missing is not enough here.
  if (ms0_entry_reach(path_folder(host_path)) != Ms0Reach::kInPlace) return false;  // no folder to make it in
  if (!fs_create_new(host_path, std::string())) {
    log_refused_ms0_entry(host_path);
    return false;
  }
  // Once made, the file must be judged in place.
  return ms0_entry_allowed(host_path, false);
}

GuestPath split_guest_path(std::string_view guest_path, std::string_view current_dir) {
  std::string full(guest_path);
  std::replace(full.begin(), full.end(), '\\', '/');
  // With no ':', current_dir is prepended with exactly one '/' between: 'data/a.bin' under
  // 'disc0:/' becomes 'disc0:/data/a.bin'.
  if (full.find(':') == std::string::npos) {
    std::string prefixed(current_dir);
    if (prefixed.empty() || prefixed.back() != '/') prefixed += '/';
    full = prefixed + full;
  }
  GuestPath out;
  size_t colon = full.find(':');
  // Reached only when current_dir lacks ':'; the text then always holds a '/', so as a device it
  // matches none of those named below.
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

std::wstring guest_host_name(std::string_view guest_name) {
  std::wstring out;
  out.reserve(guest_name.size());
  for (char c : guest_name) out += host_char(static_cast<uint8_t>(c));
  return out;
}

std::string host_guest_name(std::wstring_view host_name) {
  std::string out;
  out.reserve(host_name.size());
  for (wchar_t c : host_name) out += guest_byte(c);
  return out;
}

bool host_relative_path_inside(std::wstring_view rel) {
  // A leading separator must be caught here: path_components would turn it into an empty first
  // component, which passes.
  if (!rel.empty() && is_separator(rel.front())) return false;
  const std::vector<std::wstring_view> components = path_components(rel);
  return std::all_of(components.begin(), components.end(), component_inside);
}

bool ms0_host_path(std::string_view path_part, std::wstring* host_path) {
  const std::wstring host_name = guest_host_name(path_part);
  if (!host_relative_path_inside(host_name)) return false;
  *host_path = kMs0Root + host_name;
  return true;
}

bool savedata_paths(std::string_view game, std::string_view save, std::string_view file, SavedataPaths* out) {
  const std::wstring folder_name = guest_host_name(std::string(game) + std::string(save));
  const std::wstring file_name = guest_host_name(file);
  out->folder = kSavedataRoot + folder_name;
  out->file = out->folder + L"/" + file_name;
  // Each name's first character is checked alone because the joins hide it: save '/x' makes
  // 'game/x', and file '/f' makes an empty component, both accepted by the combined check.
  for (std::string_view name : {game, save, file}) {
    if (!name.empty() && is_separator(host_char(static_cast<uint8_t>(name.front())))) return false;
  }
  return host_relative_path_inside(folder_name + L"/" + file_name);
}

bool savedata_folder_is_a_save(const SavedataPaths& paths) {
  std::wstring_view name(paths.folder);
  name.remove_prefix(std::min(name.size(), std::wcslen(kSavedataRoot)));
  return name.find_first_not_of(L". ") != std::wstring_view::npos;
}

bool is_fmagic_family(std::string_view path_part) {
  static constexpr std::string_view kPrefix = "PSP_GAME/USRDIR/duel/bg/fmagic";
  // Any name with the prefix and the fallback's exact length matches, so eight characters follow
  // 'fmagic', as in 'fmagic0123.ehp'.
  return path_part.size() == std::strlen(kFmagicFallback) && path_part.substr(0, kPrefix.size()) == kPrefix;
}

void write_stat_record(uint8_t* out, bool is_dir, uint64_t size) {
  // The fields are copied in host byte order, the size as a full 64-bit value.
  std::memset(out, 0, kStatRecordSize);
  uint32_t mode = is_dir ? 0x11FF : 0x21FF;
  uint32_t attributes = is_dir ? 0x10 : 0x20;
  std::memcpy(out + 0, &mode, 4);
  std::memcpy(out + 4, &attributes, 4);
  std::memcpy(out + 8, &size, 8);
}

void write_dirent_record(uint8_t* out, bool is_dir, uint64_t size, std::string_view name) {
  // A name longer than 255 bytes is cut to its first 255.
  std::memset(out, 0, kDirentClearedSize);
  write_stat_record(out, is_dir, size);
  std::memcpy(out + kDirentNameOffset, name.data(), std::min(name.size(), kDirentNameMax));
}
