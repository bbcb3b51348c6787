/*
 * Keeps the game's serial in one global that set_game_id writes before other threads start and
 * game_id copies out. The serial comes from UMD_DATA.BIN text, either read directly or found by
 * walking an ISO image: primary descriptor, then root directory, then the file's first bytes, all
 * through a caller-supplied positioned reader. Serials become folder names built only from ASCII
 * letters and digits. The rest are byte-level parsers (diag text into a first-wins key table,
 * whole numbers, comma lists) and a 24-bit BMP writer that asks a callback for one row at a time.
 */
#include "runtime/host_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Written only by main before the services start; read everywhere afterwards.
std::string g_game_id = kSiblingSerial;

constexpr size_t kSerialLength = 10;
// ISO 9660 logical sector size; extents and the descriptor offset are counted in these.
constexpr size_t kSectorSize = 2048;
// Sector 16 (16 × 2048 = 0x8000), where an ISO 9660 image keeps its primary volume descriptor.
constexpr uint64_t kPrimaryDescriptorOffset = 0x8000;
// Caps the root directory buffer at 1 MiB whatever length the descriptor claims.
constexpr uint32_t kMaxRootDirBytes = 0x100000;
constexpr char kUmdDataName[] = "UMD_DATA.BIN";
// Length without the terminator: 12, the bytes compared at each record's name.
constexpr size_t kUmdDataNameLen = sizeof(kUmdDataName) - 1;

// 0-9, then a-z and A-Z from 10; 99 for anything else.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every base up to 36, so parse_whole_number rejects such a character through its
  // digit >= base test.
  return 99;
}

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint32_t read_le32(const uint8_t* p) {
  // Assembled byte by byte, so the result is the same on any host byte order.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::string game_id() { return g_game_id; }

void set_game_id(const std::string& serial) { g_game_id = serial; }

std::string parse_umd_serial(const void* bytes, size_t max_len) {
  const char* text = static_cast<const char*>(bytes);
  // strnlen stops at max_len, so a buffer read from a file with no terminator is still bounded.
  size_t len = strnlen(text, max_len);
  std::string_view view(text, len);
  size_t bar = view.find('|');
  // The bar must sit at exactly index 10, e.g. "ABCD-12345|..." gives bar 10; with bar at 10 the
  // view is at least 11 long, so view[4] is in range.
  if (bar == std::string_view::npos || bar != kSerialLength || view[4] != '-') return {};
  // The serial names folders and files: nothing but letters and digits around the hyphen.
  for (size_t i = 0; i < kSerialLength; i++)
    if (i != 4 && !ascii_alnum(view[i])) return {};
  return std::string(view.substr(0, bar));
}

std::string serial_without_hyphens(std::string_view serial) {
  // Only letters and digits are kept, so a serial from anywhere stays one plain path component.
  std::string out;
  for (char c : serial)
    if (ascii_alnum(c)) out += c;
  return out;
}

std::string game_folder_name_narrow(std::string_view serial) {
  std::string compact = serial_without_hyphens(serial);
  // "AB-12" gives "jogo_AB12"; a serial of only hyphens compacts to empty and gives "jogo".
  if (compact.empty() || serial == kSiblingSerial) return "jogo";
  return "jogo_" + compact;
}

bool find_umd_data_extent(const uint8_t* dir, size_t len, uint32_t* extent) {
  size_t off = 0;
  while (off < len) {
    uint8_t rec_len = dir[off];
    if (rec_len == 0) {  // records never cross a sector: the rest of this one is padding
      // From off 100 this jumps to 2048, the start of the next sector.
      off = (off / kSectorSize + 1) * kSectorSize;
      continue;
    }
    // 33 bytes is the fixed part of a record, through the name-length byte at 32; the name starts
    // at 33.
    if (off + 33 > len) return false;
    size_t name_len = dir[off + 32];
    if (off + 33 + name_len > len) return false;
    // A prefix match, so a name with a version suffix such as "UMD_DATA.BIN;1" is found too.
    if (name_len >= kUmdDataNameLen && memcmp(dir + off + 33, kUmdDataName, kUmdDataNameLen) == 0) {
      *extent = read_le32(dir + off + 2);
      return true;
    }
    // rec_len is at least 1 here, so the walk always moves forward.
    off += rec_len;
  }
  return false;
}

std::string iso_serial_from(const IsoReadFn& read) {
  uint8_t pvd[kSectorSize];
  if (!read(kPrimaryDescriptorOffset, pvd, sizeof pvd)) return {};
  // Only the standard identifier at bytes 1..5 is checked, not the descriptor type at byte 0.
  if (memcmp(pvd + 1, "CD001", 5) != 0) return {};
  // The root directory record starts at byte 156: its extent is 2 bytes in (158) and its data
  // length 10 bytes in (166).
  uint32_t root_sector = read_le32(pvd + 158);
  uint32_t root_len = read_le32(pvd + 166);
  if (root_len < 1 || root_len > kMaxRootDirBytes) return {};
  std::vector<uint8_t> dir(root_len);
  // Widened to 64 bits so sector × 2048 cannot wrap past 4 GiB.
  if (!read(uint64_t(root_sector) * kSectorSize, dir.data(), dir.size())) return {};
  uint32_t extent = 0;
  if (!find_umd_data_extent(dir.data(), dir.size(), &extent)) return {};
  char umd[kUmdDataReadMax];
  // The reader must report success for all 63 bytes, so a file shorter than that yields no serial.
  if (!read(uint64_t(extent) * kSectorSize, umd, sizeof umd)) return {};
  return parse_umd_serial(umd, sizeof umd);
}

std::vector<DiagEntry> parse_diag_text(std::string_view text) {
  // Lines are taken the way a 256-byte fgets takes them: a longer line comes in pieces.
  constexpr size_t kLineMax = 255;
  std::vector<DiagEntry> table;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t piece_end = end == std::string_view::npos ? text.size() : end + 1;
    // A 300-character line comes out as a piece of 255 and then one of 45 plus its newline; each
    // piece is parsed on its own.
    if (piece_end - pos > kLineMax) piece_end = pos + kLineMax;
    std::string line(text.substr(pos, piece_end - pos));
    pos = piece_end;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    // atoi skips leading blanks and stops at the newline, e.g. "speed = 12\n" gives key "speed"
    // and 12; a non-number gives 0.
    int value = atoi(line.c_str() + eq + 1);
    bool known = false;
    // Linear scan: the first definition of a key wins and later ones are dropped.
    for (const DiagEntry& e : table) known = known || e.key == key;
    if (!known) table.push_back({key, value});
  }
  return table;
}

int diag_lookup(const std::vector<DiagEntry>& table, std::string_view key, int def) {
  for (const DiagEntry& e : table)
    if (e.key == key) return e.value;
  return def;
}

bool parse_whole_number(std::string_view text, int base, uint64_t* out) {
  // Stripped only when something follows; "0x" alone keeps its 'x', which has digit value 33 and
  // fails.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    int digit = digit_value(c);
    // Base 10, value 1844674407370955161: digit 6 fails since (UINT64_MAX - 6) / 10 is
    // 1844674407370955160, while digit 5 passes and gives UINT64_MAX exactly.
    if (digit >= base || value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) return false;
    value = value * uint64_t(base) + uint64_t(digit);
  }
  *out = value;
  return true;
}

bool list_contains_u64(const char* text, uint64_t value) {
  if (!text) return false;
  const char* p = text;
  for (;;) {
    char* end = nullptr;
    errno = 0;
    unsigned long long item = strtoull(p, &end, 10);
    // Empty text or an item that does not start as a number ends the search with false.
    if (end == p) return false;
    if (item == value) return true;
    // Anything but a comma ends the list, so "5;6" finds 5 but not 6.
    if (*end != ',') return false;
    p = end + 1;
  }
}

// Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded to 16.
size_t bmp24_stride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

void bmp24_header(int width, int height, uint8_t out[54]) {
  // Width 5, height 2 gives 2 × 16 = 32 bytes of pixels.
  uint32_t image_size = uint32_t(bmp24_stride(width) * size_t(height));
  memset(out, 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  // 54 is the 14-byte file header plus the 40-byte info header; pixels start right after them
  // (offset 10), and compression at byte 30 stays 0, uncompressed.
  put_le32(out + 2, image_size + 54);
  put_le32(out + 10, 54);
  put_le32(out + 14, 40);
  put_le32(out + 18, uint32_t(width));
  put_le32(out + 22, uint32_t(-height));  // negative height: rows run from the top
  put_le16(out + 26, 1);
  put_le16(out + 28, 24);
  put_le32(out + 34, image_size);
}

bool write_bmp24_stream(std::FILE* f, int width, int height, const BmpRowFn& row) {
  uint8_t header[54];
  bmp24_header(width, height, header);
  bool ok = fwrite(header, 1, sizeof header, f) == sizeof header;
  // Zeroed once, not between rows: the row function owns what it leaves behind.
  std::vector<uint8_t> buf(bmp24_stride(width), 0);
  for (int y = 0; y < height && ok; y++) {
    row(y, buf.data());
    ok = fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  }
  // The stream stays open for the caller; a failed flush fails the whole write.
  return fflush(f) == 0 && ok;
}
