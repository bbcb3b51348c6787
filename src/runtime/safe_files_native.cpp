// The mods' file operations on the native build: "\" becomes "/".
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/safe_files.h"
#include "textures/tex_platform.h"

namespace fs = std::filesystem;

namespace {

// Every public function below that touches a file gets its name from here, so the watcher (when
// one is set) hears of each path first.
fs::path host(const std::wstring& p) { return fs_host_path(p); }

// The path as the host spells it, for work on its text alone (no watcher: no file is asked about).
fs::path spelled(const std::wstring& path) {
  // Works on a copy: each backslash becomes a slash, so "a\b.txt" is spelled "a/b.txt"; forward
  // slashes stay as they are.
  std::wstring q = path;
  for (wchar_t& c : q)
    if (c == L'\\') c = L'/';
  return fs::path(tex_utf8(q));
}

}  // namespace

// Reports the path as given to g_fs_watcher, if installed, before spelling it; fs_final_path
// reports the resolved path separately.
fs::path fs_host_path(const std::wstring& path) {
  if (g_fs_watcher) g_fs_watcher(path);
  return spelled(path);
}

std::string mods_utf8(const std::wstring& s) { return tex_utf8(s); }
std::wstring mods_wide(const std::string& s) { return tex_wide(s); }

std::vector<ModFsEntry> fs_list(const std::wstring& folder) {
  std::vector<ModFsEntry> out;
  std::error_code ec;
  // The loop stops at the first error opening or advancing the folder, so a missing folder gives
  // an empty list.
  for (fs::directory_iterator it(host(folder), ec), end; !ec && it != end; it.increment(ec)) {
    ModFsEntry e;
    e.name = tex_wide(it->path().filename().string());
    e.is_link = it->is_symlink(ec);
    e.is_dir = it->is_directory(ec);
    // Only non-folders get a size; folders keep the ModFsEntry default.
    if (!e.is_dir) e.size = it->file_size(ec);
    // An error left by the entry queries zeroes the size; ec is then cleared so the loop condition
    // judges only the iterator.
    if (ec) e.size = 0;
    ec.clear();
    out.push_back(std::move(e));
  }
  return out;
}

bool fs_exists(const std::wstring& path) {
  std::error_code ec;
  // symlink_status does not follow a final link, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(host(path), ec));
}

bool fs_is_dir(const std::wstring& path) {
  std::error_code ec;
  // is_directory follows links; any error reads as false.
  return fs::is_directory(host(path), ec);
}

FILE* fs_open(const std::wstring& path, const char* mode) { return fopen(host(path).c_str(), mode); }

bool fs_read_file(const std::wstring& path, size_t max, std::string* out) {
  FILE* f = fs_open(path, "rb");
  if (!f) return false;
  // Returns false only when the file cannot be opened; how much is kept is up to read_up_to and
  // max.
  read_up_to(f, max, out);
  fclose(f);
  return true;
}

bool fs_create_new(const std::wstring& path, const std::string& bytes) {
  // O_EXCL: nothing of that name, a dangling link included, is opened.
  const int fd = open(host(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than asked, hence the loop; a zero or negative return stops it and
  // fails. Empty bytes skip the loop and still create the file.
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  // fsync and close run even after a failed write, so the descriptor is always closed; the result
  // is true only when every step succeeded.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  return ok;
}

bool fs_move_over(const std::wstring& from, const std::wstring& to) {
  return rename(host(from).c_str(), host(to).c_str()) == 0;
}

// The result of unlink is ignored.
void fs_delete_own(const std::wstring& path) { unlink(host(path).c_str()); }

uint32_t fs_process_id() { return uint32_t(getpid()); }

bool fs_is_plain(const std::wstring& path) {
  struct stat st;
  // lstat judges the name itself, so a link is refused rather than followed; a missing entry is
  // refused too.
  if (lstat(host(path).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // The entry's resolved path must equal its folder's resolved path joined to its own leaf: a
  // folder resolving to "/x/b" with leaf "c" must give "/x/b/c". An unresolvable folder gives
  // empty and refuses.
  const std::wstring folder = fs_final_path(path_folder(path));
  return !folder.empty() && same_path(fs_final_path(path), folder + L"/" + path_leaf(path));
}

FsRemoved fs_remove_entry(const std::wstring& path) {
  // A missing entry is kFailed, an entry that fails fs_is_plain is kRefused; only then is anything
  // removed.
  if (!fs_exists(path)) return FsRemoved::kFailed;
  if (!fs_is_plain(path)) return FsRemoved::kRefused;
  std::error_code ec;
  // fs::remove deletes a file or an empty folder; false or an error gives kFailed.
  return fs::remove(host(path), ec) ? FsRemoved::kDone : FsRemoved::kFailed;
}

bool fs_rename(const std::wstring& from, const std::wstring& to) {
  std::error_code ec;
  fs::rename(host(from), host(to), ec);
  return !ec;
}

bool fs_make_dir(const std::wstring& path) {
  std::error_code ec;
  // Also false when the folder already exists.
  return fs::create_directory(host(path), ec);
}

std::wstring fs_full_path(const std::wstring& path) {
  std::error_code ec;
  // Uses spelled, not host: only the working folder is prefixed, no file is consulted and the
  // watcher is not told.
  fs::path full = fs::absolute(spelled(path), ec);
  if (ec) return std::wstring();
  // lexically_normal folds "." and ".." by text; trailing slashes then go but a lone root stays,
  // so "/a/b/" gives "/a/b".
  std::string s = full.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return tex_wide(s);
}

std::wstring fs_final_path(const std::wstring& path) {
  // With a null buffer realpath allocates the result, which is freed below; a missing entry gives
  // empty.
  char* resolved = realpath(host(path).c_str(), nullptr);
  if (!resolved) return std::wstring();
  std::wstring out = tex_wide(resolved);
  free(resolved);
  if (g_fs_watcher) g_fs_watcher(out);  // where resolving led
  return out;
}

bool fs_is_link(const std::wstring& path) {
  struct stat st;
  return lstat(host(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

FILE* fs_open_read_resolved(const std::wstring& path, std::wstring* final_path) {
  // O_NOFOLLOW: a link put in the name's place after it was looked at is not opened.
  const int fd = open(host(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // On success the FILE owns fd; on failure the descriptor is closed here.
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return nullptr;
  }
  // The open file's own path, whatever the name went through.
  *final_path = fs_final_path(L"/proc/self/fd/" + std::to_wstring(fd));
  // final_path is empty when the descriptor path cannot be resolved, yet the open file is still
  // returned.
  return f;
}

// The native build has no program folder: always empty.
std::wstring fs_program_dir() { return std::wstring(); }

std::wstring fs_env(const char* name) {
  const char* v = getenv(name);
  // An unset variable gives an empty string.
  return v ? tex_wide(v) : std::wstring();
}
#endif
