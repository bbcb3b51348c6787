// The mods' file operations on the native build: "\" becomes "/".
#ifndef _WIN32
#include <cstdlib>
#include <filesystem>

#include "extensions/mods_fs.h"
#include "textures/tex_platform.h"

namespace fs = std::filesystem;

namespace {

fs::path host(const std::wstring& p) { return fs_host_path(p); }

}  // namespace

fs::path fs_host_path(const std::wstring& path) {
  std::wstring q = path;
  for (wchar_t& c : q)
    if (c == L'\\') c = L'/';
  return fs::path(tex_utf8(q));
}

std::string mods_utf8(const std::wstring& s) { return tex_utf8(s); }
std::wstring mods_wide(const std::string& s) { return tex_wide(s); }

std::vector<ModFsEntry> fs_list(const std::wstring& folder) {
  std::vector<ModFsEntry> out;
  std::error_code ec;
  // The error_code forms never throw. An error while opening or advancing ends the listing with
  // what was gathered so far.
  for (fs::directory_iterator it(host(folder), ec), end; !ec && it != end; it.increment(ec)) {
    ModFsEntry e;
    e.name = tex_wide(it->path().filename().string());
    // is_symlink looks at the entry itself while is_directory follows it, so a link to a folder
    // counts as both.
    e.is_link = it->is_symlink(ec);
    e.is_dir = it->is_directory(ec);
    if (!e.is_dir) e.size = it->file_size(ec);
    // A failed query leaves the size at 0. ec is cleared so the loop's test sees only iteration
    // errors.
    if (ec) e.size = 0;
    ec.clear();
    out.push_back(std::move(e));
  }
  return out;
}

bool fs_exists(const std::wstring& path) {
  std::error_code ec;
  // symlink_status makes a dangling link count as existing.
  return fs::exists(fs::symlink_status(host(path), ec));
}

bool fs_is_dir(const std::wstring& path) {
  std::error_code ec;
  return fs::is_directory(host(path), ec);
}

bool fs_is_link(const std::wstring& path) {
  std::error_code ec;
  return fs::is_symlink(host(path), ec);
}

bool fs_read_file(const std::wstring& path, size_t max, std::string* out) {
  FILE* f = fopen(host(path).c_str(), "rb");
  if (!f) return false;
  read_up_to(f, max, out);
  fclose(f);
  return true;
}

FILE* fs_open_read(const std::wstring& path) { return fopen(host(path).c_str(), "rb"); }

bool fs_write_replace(const std::wstring& path, const std::string& bytes) {
  const fs::path target = host(path);
  fs::path tmp = target;
  tmp += ".tmp";
  // The temp file sits beside the target, so the rename replaces it in one step.
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Flush and close both run even after a short write, and each failure is kept.
  ok = (fflush(f) == 0) && ok;
  ok = (fclose(f) == 0) && ok;
  std::error_code ec;
  if (ok) fs::rename(tmp, target, ec);
  // On any failure the temp file is removed and the target stays as it was.
  if (!ok || ec) fs::remove(tmp, ec);
  return ok && !ec;
}

bool fs_remove(const std::wstring& path) {
  std::error_code ec;
  return fs::remove(host(path), ec);
}

bool fs_rename(const std::wstring& from, const std::wstring& to) {
  std::error_code ec;
  fs::rename(host(from), host(to), ec);
  return !ec;
}

bool fs_make_dir(const std::wstring& path) {
  std::error_code ec;
  // False both on error and when the folder already exists.
  return fs::create_directory(host(path), ec);
}

std::wstring fs_full_path(const std::wstring& path) {
  std::error_code ec;
  fs::path full = fs::absolute(host(path), ec);
  if (ec) return std::wstring();
  // lexically_normal resolves "." and ".." by text only, without following links. A bare "/" keeps
  // its slash.
  std::string s = full.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return tex_wide(s);
}

// There is no program folder on this build, so callers get an empty path.
std::wstring fs_program_dir() { return std::wstring(); }

std::wstring fs_env(const char* name) {
  const char* v = getenv(name);
  return v ? tex_wide(v) : std::wstring();
}
#endif
