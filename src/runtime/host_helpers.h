// Small host helpers shared across the program: the game's serial, the program
// folder, the settings path, the diagnostic switch, text conversions, a list test,
// a 24-bit BMP writer and the progress printers of the non-interactive modes.
//
// The cores (parsers, the directory walk, the BMP header) work on bytes and build
// natively; the functions on wide paths and the printers exist only on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Progress of the installer, the verifier, the texture preparation and the translator.
using ProgressFn = void (*)(double fraction, const wchar_t* text, void* user);

// Called once per BMP row with a zeroed-once row buffer to fill with blue, green, red.
using BmpRowFn = std::function<void(int row, uint8_t* buf)>;

inline constexpr const char* kSiblingSerial = "QXEZ-38152";
inline constexpr const char* kSupportedSerial = "QXEZ-72940";
// At most this many bytes of UMD_DATA.BIN are read.
inline constexpr size_t kUmdDataReadMax = 63;

// --- game identity (portable) ---
std::string game_id();
void set_game_id(const std::string& serial);

// Serial of a UMD_DATA.BIN text: the text before the first '|', when it is 10
// characters, a hyphen at index 4 and ASCII letters or digits elsewhere; otherwise empty.
std::string parse_umd_serial(const void* bytes, size_t max_len);

// "jogo" for the empty and the sibling serial, else "jogo_" + the compact serial.
std::string game_folder_name_narrow(std::string_view serial);
// The serial's ASCII letters and digits only: hyphens and anything else dropped.
std::string serial_without_hyphens(std::string_view serial);

// Walks an ISO 9660 directory for the first record whose name starts with
// "UMD_DATA.BIN"; gives its extent sector.
bool find_umd_data_extent(const uint8_t* dir, size_t len, uint32_t* extent);

// Reads the serial from an ISO image through a positioned reader; empty on any failure.
using IsoReadFn = std::function<bool(uint64_t offset, void* buf, size_t len)>;
std::string iso_serial_from(const IsoReadFn& read);

// --- diag.txt (portable core) ---
struct DiagEntry {
  std::string key;
  int value;
};
// Keys in file order; a key defined twice keeps its first value.
std::vector<DiagEntry> parse_diag_text(std::string_view text);
int diag_lookup(const std::vector<DiagEntry>& table, std::string_view key, int def);

// --- numbers from settings (portable) ---
// The whole text as one unsigned number in the base (no sign, no blanks, no
// trailing characters, no overflow); false otherwise.
bool parse_whole_number(std::string_view text, int base, uint64_t* out);

// --- lists and images (portable) ---
bool list_contains_u64(const char* text, uint64_t value);
void bmp24_header(int width, int height, uint8_t out[54]);
size_t bmp24_stride(int width);
// Writes a whole top-down BMP to an open stream; false when any write fails.
bool write_bmp24_stream(std::FILE* f, int width, int height, const BmpRowFn& row);

#ifdef _WIN32
// --- Windows-only helpers on wide paths ---
std::wstring exe_dir();
// An existing file, not a folder.
bool file_exists(const std::wstring& path);
// The working folder, however long; empty when it cannot be read.
std::wstring current_folder();
// The path made absolute against the working folder; unchanged when that fails.
std::wstring absolute_path(const std::wstring& path);
// 32-bit FNV-1a over the folder's UTF-16 units, each lower-cased: names the
// save-folder and translation locks of one folder whatever its spelling.
uint32_t folder_hash(const std::wstring& folder);
// "Local\HallowmereVantor_%08x" with the folder's hash.
std::wstring save_folder_mutex_name(const std::wstring& folder);
// The whole file, unconverted; empty when it cannot be opened.
std::string read_whole_file(const std::wstring& path);
std::wstring ini_path();
bool diag_mode();
int diag_value(const char* key, int def);
std::string wide_to_utf8(const std::wstring& s);
std::wstring utf8_to_wide(const std::string& s);
std::string installed_serial(const std::wstring& folder);
// The folder's UMD_DATA.BIN as a "\\?\" path, as the installer wrote it (a folder
// path longer than MAX_PATH installs, so it must read back); empty when unresolvable.
std::wstring installed_serial_path(const std::wstring& folder);
std::string iso_serial(const std::wstring& image);
std::wstring game_folder_name(const std::string& serial);
std::wstring serial_compact(const std::string& serial);
bool write_bmp24(const std::wstring& path, int width, int height, const BmpRowFn& row);

// --- printers of the non-interactive modes ---
void print_line(const wchar_t* text);
void print_progress(double fraction, const wchar_t* text);
// user points at two doubles: offset, scale.
void progress_stdout(double fraction, const wchar_t* text, void* user);
void log_prepare(double fraction, const wchar_t* text, void* user);
void log_install_progress(double fraction, const wchar_t* text, void* user);
#endif
