// Guest file names as the host sees them: device-prefixed guest paths split into
// device and path, the one conversion of a guest name into a host name, the
// memory-stick folder "ms0" in the working folder, the save data folders below
// it, and the status and directory-entry records the file functions hand to the
// game. Pure string and byte work, shared by both builds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kInitialCurrentDir = "disc0:/";
// Host folder of the memory stick, relative to the working folder.
inline constexpr const wchar_t* kMs0Root = L"ms0/";
inline constexpr const wchar_t* kSavedataRoot = L"ms0/PSP/SAVEDATA/";

struct GuestPath {
  std::string device;  // lower case, without ':'
  std::string path;    // after the device's ':', leading '/' removed, case kept
};

// '\' becomes '/'; a path without ':' is taken relative to current_dir.
GuestPath split_guest_path(std::string_view guest_path, std::string_view current_dir);

bool io_is_disc_device(std::string_view device);
// The devices open serves from the host folder: "ms0", "fatms", "host0".
bool io_is_host_device(std::string_view device);

// The host name of a guest name, the only place where one becomes the other.
// The game's names are bytes: each is read as Windows code page 1252 (ASCII
// unchanged), the code page English and Western European Windows opened them in
// so far, so a name keeps its file, and is the same file on every machine. Host
// paths are judged and opened in this wide form only, so the check and the open
// see the same characters.
std::wstring guest_host_name(std::string_view guest_name);
// A host name as the game reads it (folder listings): the reverse, with '?' for
// a character code page 1252 lacks.
std::string host_guest_name(std::wstring_view host_name);

// True when every component of the relative host path names something inside
// the folder it is taken from: no "..", nothing Windows reads as a parent or as a
// device (drive letters, ':' streams, CON/NUL/COM1/COM¹...), no leading separator.
// "." components and empty ones (doubled or trailing '/') are fine.
bool host_relative_path_inside(std::wstring_view rel);

// "ms0/" + the path part's host name; false (out untouched) when it would leave ms0.
bool ms0_host_path(std::string_view path_part, std::wstring* host_path);

// Where an ms0 host path (as ms0_host_path or savedata_paths give it) leads,
// judged by the resolved path: every component below the ms0 folder is looked at
// without following it, then the whole is resolved and compared with where its
// text puts it. A link on the way, or an entry that resolves elsewhere (a file
// link under Wine 8), is refused with one log line; the guest is answered as for
// a name it may not reach.
enum class Ms0Reach {
  kInPlace,  // the entry is where its text puts it
  kMissing,  // nothing there yet, and no link on the way
  kRefused,  // a link, or reached through one
};
Ms0Reach ms0_entry_reach(const std::wstring& host_path);
// kInPlace, or kMissing when a missing entry is acceptable (it is about to be made).
bool ms0_entry_allowed(const std::wstring& host_path, bool may_be_missing);
// Makes the empty file host_path, judged missing, only where nothing (a dangling
// link included) has its name, and judges it again once made; a refusal is logged.
bool ms0_create_new_file(const std::wstring& host_path);

struct SavedataPaths {
  std::wstring folder;  // "ms0/PSP/SAVEDATA/" + game name + save name, as host names
  std::wstring file;    // folder + "/" + file name
};
// Builds the paths of one save; false when a name would lead outside the save
// data folder (the paths are still filled, for the log line).
bool savedata_paths(std::string_view game, std::string_view save, std::string_view file, SavedataPaths* out);
// False when the folder is the save data folder itself: its name empty, or only
// dots and blanks (".", "..", "...", ". ": Windows drops trailing dots and blanks).
bool savedata_folder_is_a_save(const SavedataPaths& paths);

// A lost background of the duel's "fmagic" family reads as background 0000.
inline constexpr const char* kFmagicFallback = "PSP_GAME/USRDIR/duel/bg/fmagic0000.ehp";
bool is_fmagic_family(std::string_view path_part);

// Guest status record (88 bytes): zeroed, then mode, attributes and size.
inline constexpr size_t kStatRecordSize = 88;
void write_stat_record(uint8_t* out, bool is_dir, uint64_t size);
// Guest directory entry: the first 344 bytes zeroed, status at 0, name at 88
// (at most 255 bytes, so always terminated). Later bytes are the game's.
inline constexpr size_t kDirentClearedSize = 344;
inline constexpr size_t kDirentNameOffset = 88;
inline constexpr size_t kDirentNameMax = 255;
void write_dirent_record(uint8_t* out, bool is_dir, uint64_t size, std::string_view name);
