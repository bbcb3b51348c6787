// Test support: whole host files in and out, and a picture of a folder tree to
// prove that nothing outside a root was touched.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

inline void write_host_file(const std::filesystem::path& p, const std::string& bytes) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_host_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Removes a folder and everything below it; a missing folder is fine.
inline void remove_host_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Every file below dir (its path relative to dir, "/" separated) with its bytes.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).generic_string()] = read_host_file(e.path());
  return out;
}

// Every entry below dir by its wide host name (relative to dir), files with
// their size: names outside ASCII stay exact on every build.
inline std::set<std::wstring> entries_below(const std::filesystem::path& dir) {
  std::set<std::wstring> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::wstring rel = e.path().lexically_relative(dir).generic_wstring();
    out.insert(e.is_regular_file() ? rel + L"=" + std::to_wstring(e.file_size()) : rel + L"/");
  }
  return out;
}

// Every path below the working folder except the excluded subtree, with the
// contents of small files (sizes of large ones).
inline std::set<std::string> tree_outside(const std::string& excluded) {
  namespace fs = std::filesystem;
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator("."); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_normal().generic_string();
    if (rel == excluded) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      rel += '=';
      rel += it->file_size() < 65536 ? read_host_file(it->path()) : std::to_string(it->file_size());
    }
    out.insert(rel);
  }
  return out;
}
