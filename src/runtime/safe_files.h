// The file-system operations the mods, the plug-in host and every writer of the
// player's files need, on wide paths with "\" separators as the mods folder
// spells them. A name from outside input is first judged by its text, before any
// file call (name_fault); an entry inside a mod or a pack is then looked at
// itself, a link refused without being followed, and only then checked by its
// resolved path (fs_entry_place). The Windows build
// answers through the Win32 file functions; the native build maps "\" to "/"
// and answers through std::filesystem, so the mods cores are tested there too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ModFsEntry {
  std::wstring name;
  bool is_dir = false;
  // A symbolic link or junction: what it shows may lie outside the folder.
  bool is_link = false;
  uint64_t size = 0;
};

// The path as the host's file functions take it.
std::filesystem::path fs_host_path(const std::wstring& path);
// Every entry of the folder except "." and "..", in the order the file system lists them.
std::vector<ModFsEntry> fs_list(const std::wstring& folder);
// Any kind of entry.
bool fs_exists(const std::wstring& path);
bool fs_is_dir(const std::wstring& path);
// The file opened as fopen opens it with that mode ("rb", "r+b", "w+b", ...);
// nullptr when it cannot be.
FILE* fs_open(const std::wstring& path, const char* mode);
// At most max bytes of the file; false when it cannot be opened.
bool fs_read_file(const std::wstring& path, size_t max, std::string* out);
// At most max bytes of an open stream, read in pieces (nothing is reserved ahead).
void read_up_to(FILE* f, size_t max, std::string* out);
// The one writer of files the player owns: the bytes go to a new temporary of a
// unique name in the same folder (created only when nothing, a link included, has
// that name), are flushed, and the temporary is moved over path. A crash or a
// failure leaves the old file whole; a failure or an existing path that is not a
// plain file (a link) is logged and changes nothing.
bool fs_write_replace(const std::wstring& path, const std::string& bytes);
// fs_write_replace of a text with "\n" line ends, written as a text-mode stream
// writes it (CR LF on Windows).
bool fs_write_text_replace(const std::wstring& path, const std::string& text);
// The same replacement for an editor that works on a file name: the temporary
// starts as a copy of path (empty when path is missing) and edit changes it.
bool fs_edit_replace(const std::wstring& path, const std::function<bool(const std::wstring& temporary)>& edit);
// The name of the temporary numbered serial that this process makes for path,
// and how many numbers were used so far (tests plant files there).
std::wstring fs_temporary_name(const std::wstring& path, uint32_t serial);
uint32_t fs_temporaries_made();
#ifdef _WIN32
// One key of a settings file (as WritePrivateProfileStringW; value nullptr deletes
// it) written through fs_edit_replace.
bool fs_ini_write(const std::wstring& ini, const wchar_t* section, const wchar_t* key, const wchar_t* value);
#endif
// Deletes a plain file, or an empty folder, that sits at its own place: a link
// is refused and logged, never followed.
bool fs_remove(const std::wstring& path);
bool fs_rename(const std::wstring& from, const std::wstring& to);
bool fs_make_dir(const std::wstring& path);
// The absolute, normalised path ("." and ".." resolved); empty when that fails.
std::wstring fs_full_path(const std::wstring& path);
// The path of what path leads to once every link is resolved, found by opening
// it (GetFinalPathNameByHandleW; realpath on the native build); empty when it
// cannot be opened. Only these resolved paths are compared with each other.
// It follows links: it is for our own folders (a mod folder, the mods folder,
// the program folder), and for an entry only once fs_entry_place found no link.
std::wstring fs_final_path(const std::wstring& path);
// The entry itself is a symbolic link or junction, seen without following it
// (lstat; on Windows the folder listing's reparse attribute and tag, which Wine 8
// shows for folder links only). False when nothing has that name.
bool fs_is_link(const std::wstring& path);
// Where folder\rel stands, folder being one of ours that resolves to resolved.
enum class FsPlace {
  kInPlace,    // at resolved\rel: no link on the way
  kMissing,    // nothing there (or it cannot be opened)
  kLink,       // it, or a folder on its way below folder, is a link: never followed
  kElsewhere,  // it resolves elsewhere (a file link under Wine 8 is seen only so)
  kOutside,    // a named path whose text lies in none of the folders it must be in
};
// Each component of rel is first looked at itself (fs_is_link), so a link,
// which may lead to a network share that opening it would contact, is never
// followed; only then is the whole resolved and compared with resolved\rel.
FsPlace fs_entry_place(const std::wstring& folder, const std::wstring& resolved, const std::wstring& rel);
// The entry exists and is neither a link nor reached through one below its folder.
bool fs_is_plain(const std::wstring& path);
// Opens folder\rel for reading only when fs_entry_place would find it in place:
// every component is looked at before the open, and where the open file
// resolves is checked on its handle. A refusal is logged.
FILE* fs_open_read_inside(const std::wstring& folder, const std::wstring& rel);
// The program's folder (with its trailing separator); empty where there is none.
std::wstring fs_program_dir();
// Environment variable as a wide string; empty when unset.
std::wstring fs_env(const char* name);

// --- names that outside input supplies, judged by their text before any file call ---
// How such a name may be formed where a caller takes it.
enum class NameForm {
  kEntry,     // one entry of a folder: no separator at all
  kRelative,  // below a folder of ours: components, no drive, no root
  kPath,      // kRelative, or an absolute path on a drive ("C:\x"; "/x" on the native build)
};
// Why the name must not reach a file call, or nullptr when it may: a network or
// device-namespace form ("\\server", "//server", "\\?\", "\\.\", "\??\"), a
// drive or a stream where none belongs ("C:x", "x:stream"), a root, a ".."
// component, one Windows would rewrite (trailing dots or spaces), a reserved
// device name, or a character no file name holds. A folder of ours that lies on a
// network share stays usable: only the part from outside is judged, before it is
// joined to that folder.
const char* name_fault(std::wstring_view name, NameForm form);
// name_fault, with one log line naming the refused name and why.
bool name_allowed(std::wstring_view name, NameForm form);
bool name_allowed(std::string_view utf8_name, NameForm form);
// One component that Windows opens as a device in any folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-COM9 and LPT0-LPT9 (superscript digits one to three
// included), in any case, with any extension, trailing spaces ignored (UTF-8).
bool name_is_device(std::string_view component);
bool name_is_device(std::wstring_view component);

// Tests watch which paths reach the file layer: the native build hands every
// path it is asked about to this watcher first, and every path that resolving
// one led to (a link's target shows there only when the link was followed).
using FsWatcher = void (*)(const std::wstring& path);
extern FsWatcher g_fs_watcher;

std::string mods_utf8(const std::wstring& s);
std::wstring mods_wide(const std::string& s);

// True when path lies strictly inside root (both full paths; case-insensitive
// for ASCII letters, "\" or "/" separators).
bool path_inside(const std::wstring& path, const std::wstring& root);
// The same path in those terms.
bool same_path(const std::wstring& a, const std::wstring& b);
// The folder part of a path ("." for a bare name) and the name after it.
std::wstring path_folder(const std::wstring& path);
std::wstring path_leaf(const std::wstring& path);

// --- each platform's steps of the functions above (safe_files_win.cpp, safe_files_native.cpp) ---
// Creates path only when nothing of that name exists, writes and flushes the bytes.
bool fs_create_new(const std::wstring& path, const std::string& bytes);
bool fs_move_over(const std::wstring& from, const std::wstring& to);
// Deletes a temporary this process made.
void fs_delete_own(const std::wstring& path);
uint32_t fs_process_id();
// Opens a file for reading and gives the path it resolved to.
FILE* fs_open_read_resolved(const std::wstring& path, std::wstring* final_path);
enum class FsRemoved { kDone, kFailed, kRefused };
// Deletes path when it is plain; a refusal deletes nothing.
FsRemoved fs_remove_entry(const std::wstring& path);
