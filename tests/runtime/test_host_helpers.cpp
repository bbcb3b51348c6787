// Portable cores of the shared host helpers (both builds).
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/host_helpers.h"

namespace {

TEST(HostHelpers, UmdSerialRules) {
  struct Case {
    const char* text;
    const char* serial;
  } cases[] = {
      {"QXEZ-72940|0000000000000000|0001|G", "QXEZ-72940"},
      {"QXEZ72940|0000000000000000|0001|G", ""},  // no hyphen: 9 characters
      {"QXEZ-72940", ""},                        // no vertical bar at all
      {"QXEZ_72940|rest", ""},                   // index 4 is not a hyphen
      {"QXEZ-729400|rest", ""},                  // 11 characters
      {"", ""},
  };
  // A serial is exactly ten characters before the first '|', with a hyphen at index 4. Any other
  // text gives an empty string.
  for (const Case& c : cases)
    EXPECT_EQ(parse_umd_serial(c.text, strlen(c.text)), c.serial) << c.text;
}

TEST(HostHelpers, UmdSerialStopsAtLimitAndZeroByte) {
  // The zero byte sits before the bar, so parsing stops there and finds no serial.
  const char with_zero[] = "QXEZ-7\0940|x";
  EXPECT_EQ(parse_umd_serial(with_zero, sizeof with_zero), "");
  const char text[] = "QXEZ-72940|x";
  EXPECT_EQ(parse_umd_serial(text, 10), "");  // the bar lies past the limit
  // The bar is at index 10: a limit of 10 leaves it outside, and 11 takes it in.
  EXPECT_EQ(parse_umd_serial(text, 11), "QXEZ-72940");
}

TEST(HostHelpers, FolderNames) {
  // The hyphen is dropped and "jogo_" is put in front. An empty serial gives plain "jogo".
  EXPECT_EQ(game_folder_name_narrow("QXEZ-72940"), "jogo_QXEZ72940");
  EXPECT_EQ(game_folder_name_narrow("QXEZ-38152"), "jogo");
  EXPECT_EQ(game_folder_name_narrow(""), "jogo");
  EXPECT_EQ(serial_without_hyphens("A-B-C"), "ABC");
}

// A serial names the game folder, the generated-code folder and the install
// target: one with path characters is no serial, and no serial leaves its folder.
TEST(HostHelpers, SerialsWithPathCharactersNameNoOuterFolder) {
  struct Case {
    const char* umd_data;
    const char* folder_of_raw_text;  // the first ten bytes taken as a serial anyway
  } cases[] = {
      {"\\..\\-..\\..|0000000000000000|0001|G", "jogo"},
      {"../.-../..|0000000000000000|0001|G", "jogo"},
      {"C:\\A-B\\..\\|0000000000000000|0001|G", "jogo_CAB"},
      {"AB/C-DE/FG|x", "jogo_ABCDEFG"},
      {"ABC.-DE.FG|x", "jogo_ABCDEFG"},
      {"QXEZ-7294 |x", "jogo_QXEZ7294"},
      {"QXEZ-7294\xE9|x", "jogo_QXEZ7294"},
      {"QXE%-72940|x", "jogo_QXE72940"},
  };
  for (const Case& c : cases) {
    std::string text = c.umd_data;
    EXPECT_EQ(parse_umd_serial(text.data(), text.size()), "") << text;
    std::string raw = text.substr(0, 10);
    std::string folder = game_folder_name_narrow(raw);
    // In every case here only letters and digits survive. "C:\A-B\..\" keeps C, A and B, and a
    // text with none left, like the first two, gives plain "jogo".
    EXPECT_EQ(folder, c.folder_of_raw_text) << raw;
    EXPECT_EQ(folder.find_first_of("\\/:.%"), std::string::npos) << raw;
  }
  // Lower-case letters and digits on both sides of the hyphen still make a valid serial.
  EXPECT_EQ(parse_umd_serial("ab12-Z9y8x|", 11), "ab12-Z9y8x");
}

TEST(HostHelpers, WholeNumbers) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"2000000", 10, true, 2000000}, {"0", 10, true, 0},       {"", 10, false, 0},     {"lots", 10, false, 0},
      {"12x", 10, false, 0},          {" 12", 10, false, 0},    {"-1", 10, false, 0},   {"ff", 10, false, 0},
      {"8900100", 16, true, 0x8900100}, {"0xFF", 16, true, 255}, {"0x", 16, false, 0}, {"g", 16, false, 0},
      {"18446744073709551615", 10, true, UINT64_MAX},           {"18446744073709551616", 10, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at 7 so a failed parse can be seen to leave the output untouched.
    uint64_t v = 7;
    // The text must be the whole number, with no blanks, sign or trailing letters. In base 16 a 0x
    // prefix is allowed but not alone, and UINT64_MAX parses while one more fails.
    EXPECT_EQ(parse_whole_number(c.text, c.base, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 7u) << c.text;
  }
}

// One directory record: length, extent at byte 2, name length at 32, name at 33.
std::vector<uint8_t> dir_record(const std::string& name, uint32_t extent) {
  // Length is 33 plus the name, rounded up to even: "PSP_GAME" gives 41 -> 42, and a one-byte name
  // gives 34.
  size_t len = (33 + name.size() + 1) & ~size_t(1);
  std::vector<uint8_t> r(len, 0);
  r[0] = uint8_t(len);
  // The extent goes little-endian into bytes 2 to 5.
  for (int i = 0; i < 4; i++) r[2 + i] = uint8_t(extent >> (8 * i));
  r[32] = uint8_t(name.size());
  memcpy(r.data() + 33, name.data(), name.size());
  return r;
}

TEST(HostHelpers, DirectoryWalkFindsUmdData) {
  std::vector<uint8_t> dir;
  // Names \0 and \1 are the ISO 9660 entries for the directory itself and its parent. The walk
  // passes them and PSP_GAME, then finds UMD_DATA.BIN;1 with extent 33.
  for (const auto& rec : {dir_record(std::string(1, '\0'), 20), dir_record(std::string(1, '\1'), 20),
                          dir_record("PSP_GAME", 21), dir_record("UMD_DATA.BIN;1", 33)})
    dir.insert(dir.end(), rec.begin(), rec.end());
  uint32_t extent = 0;
  ASSERT_TRUE(find_umd_data_extent(dir.data(), dir.size(), &extent));
  EXPECT_EQ(extent, 33u);
}

TEST(HostHelpers, DirectoryWalkSkipsZeroLengthToNextSector) {
  // A length byte of 0 after the first record means the rest of the sector is empty. The walk must
  // jump to offset 2048, where the UMD record is appended.
  std::vector<uint8_t> dir(2048, 0);
  auto first = dir_record("A", 1);
  memcpy(dir.data(), first.data(), first.size());
  auto umd = dir_record("UMD_DATA.BIN;1", 44);
  dir.insert(dir.end(), umd.begin(), umd.end());
  uint32_t extent = 0;
  ASSERT_TRUE(find_umd_data_extent(dir.data(), dir.size(), &extent));
  EXPECT_EQ(extent, 44u);
}

TEST(HostHelpers, DirectoryWalkEndsAtOverrunningName) {
  auto rec = dir_record("UMD_DATA.BIN;1", 7);
  uint32_t extent = 0;
  // Three bytes short, the record's length byte claims more than the buffer holds, so the name
  // would run past the end.
  EXPECT_FALSE(find_umd_data_extent(rec.data(), rec.size() - 3, &extent));
  // A record cut short at the end of the buffer, after a whole one; exact sizes, so a
  // read past the end is seen.
  std::vector<uint8_t> cut = dir_record("A", 1);
  // A whole 34-byte record, then only the first 20 bytes of the next, short of the 33-byte header.
  cut.insert(cut.end(), rec.begin(), rec.begin() + 20);
  EXPECT_FALSE(find_umd_data_extent(cut.data(), cut.size(), &extent));
  std::vector<uint8_t> header_only(rec.begin(), rec.begin() + 20);
  EXPECT_FALSE(find_umd_data_extent(header_only.data(), header_only.size(), &extent));
}

// A minimal in-memory image: descriptor at sector 16, root at 18, UMD_DATA.BIN at 19.
std::vector<uint8_t> tiny_image(const std::string& umd_text, uint32_t root_len) {
  // Twenty 2048-byte sectors: sector 16 holds the descriptor, 18 the root directory and 19 the UMD
  // data text.
  std::vector<uint8_t> img(20 * 2048, 0);
  uint8_t* pvd = img.data() + 16 * 2048;
  // Type 1 with the "CD001" identifier marks an ISO 9660 primary volume descriptor.
  pvd[0] = 1;
  memcpy(pvd + 1, "CD001", 5);
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
  };
  // The root extent goes at offset 158 and the root length at 166, both little-endian.
  put32(pvd + 158, 18);
  put32(pvd + 166, root_len);
  auto rec = dir_record("UMD_DATA.BIN;1", 19);
  memcpy(img.data() + 18 * 2048, rec.data(), rec.size());
  memcpy(img.data() + 19 * 2048, umd_text.data(), umd_text.size());
  return img;
}

std::string serial_of(const std::vector<uint8_t>& img) {
  return iso_serial_from([&](uint64_t off, void* buf, size_t len) {
    // Reads beyond the image fail, as a truncated file would.
    if (off + len > img.size()) return false;
    memcpy(buf, img.data() + off, len);
    return true;
  });
}

TEST(HostHelpers, IsoSerialFromImage) {
  EXPECT_EQ(serial_of(tiny_image("QXEZ-72940|0000|G", 2048)), "QXEZ-72940");
  auto bad_magic = tiny_image("QXEZ-72940|0000|G", 2048);
  bad_magic[16 * 2048 + 1] = 'X';
  EXPECT_EQ(serial_of(bad_magic), "");
  EXPECT_EQ(serial_of(tiny_image("QXEZ-72940|0000|G", 0)), "");         // root length 0
  EXPECT_EQ(serial_of(tiny_image("QXEZ-72940|0000|G", 0x100001)), "");  // over 1 MiB
  // The root at sector 18 with 3 sectors would end at 21 * 2048, past the 20-sector image, so the
  // read fails.
  EXPECT_EQ(serial_of(tiny_image("QXEZ-72940|0000|G", 3 * 2048)), "");  // runs past the image
}

TEST(HostHelpers, DiagTextFirstDefinitionWins) {
  // Blanks before "=" and after it are dropped. A "#" line and a line without "=" add nothing.
  auto table = parse_diag_text("d3d_latency = 2\n#phase_lock=1\nphase_lock\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].key, "d3d_latency");
  EXPECT_EQ(diag_lookup(table, "d3d_latency", -1), 2);
  EXPECT_EQ(diag_lookup(table, "phase_lock", 7), 7);

  // \r\n endings are accepted. In " a\t=5" the tab before "=" is trimmed but the leading blank
  // stays in the key.
  table = parse_diag_text("a=1\r\n a\t=5\na=3\nb=x\n");
  EXPECT_EQ(diag_lookup(table, "a", 0), 1);   // second "a" ignored
  EXPECT_EQ(diag_lookup(table, " a", 0), 5);  // leading blanks belong to the key
  EXPECT_EQ(diag_lookup(table, "b", 9), 0);   // atoi of text
}

TEST(HostHelpers, DiagTextLongLineComesInPieces) {
  // 300 characters: the piece after the first 255 is read as a line of its own.
  std::string line = std::string(260, 'x') + "k=4" + std::string(37, ' ') + "\n";
  // 260 x's, "k=4", 37 spaces and a newline make 301 characters. The first piece is 255 x's and
  // the next starts with the 5 left over, so its key is "xxxxxk".
  auto table = parse_diag_text(line);
  EXPECT_EQ(diag_lookup(table, "xxxxxk", -1), 4);
}

TEST(HostHelpers, ListContains) {
  struct Case {
    const char* list;
    uint64_t value;
    bool found;
  } cases[] = {
      {"10,20,30", 20, true},   {"10, 20", 20, true},  {"10;20", 20, false},
      {"10,,20", 20, false},    {"x,20", 20, false},   {"18446744073709551615", ~0ull, true},
      {"", 0, false},           {"7", 7, true},        {"10,20,", 30, false},
  };
  // Items are comma-separated, and a blank after a comma is allowed. ";" splits nothing, and an
  // empty or non-number item ends the search before 20 is reached.
  for (const Case& c : cases) EXPECT_EQ(list_contains_u64(c.list, c.value), c.found) << c.list;
  EXPECT_FALSE(list_contains_u64(nullptr, 0));
}

TEST(HostHelpers, BmpHeaderAndRows) {
  // Stride is width times 3, rounded up to a multiple of 4: 3 gives 9 -> 12, 4 gives 12, 1 gives 3
  // -> 4.
  EXPECT_EQ(bmp24_stride(3), 12u);
  EXPECT_EQ(bmp24_stride(4), 12u);
  EXPECT_EQ(bmp24_stride(1), 4u);
  uint8_t h[54];
  bmp24_header(3, 2, h);
  auto le32 = [&](int at) { return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24); };
  EXPECT_EQ(h[0], 'B');
  EXPECT_EQ(h[1], 'M');
  // File size is the 54-byte header plus 2 rows of 12 bytes. Height -2 makes the rows run
  // top-down.
  EXPECT_EQ(le32(2), 54u + 24u);
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 3u);
  EXPECT_EQ(int32_t(le32(22)), -2);
  EXPECT_EQ(h[26], 1);
  EXPECT_EQ(h[28], 24);
  // Compression 0 and an image size of 24, the two padded rows.
  EXPECT_EQ(le32(30), 0u);
  EXPECT_EQ(le32(34), 24u);
}

TEST(HostHelpers, BmpStreamReportsWriteFailure) {
  std::FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::vector<int> rows;
  // Rows are asked for in order 0 then 1. The callback fills only the 9 pixel bytes of each
  // 12-byte row.
  ASSERT_TRUE(write_bmp24_stream(f, 3, 2, [&](int y, uint8_t* buf) {
    rows.push_back(y);
    memset(buf, 0xAB, 9);
  }));
  // 54 + 2 * 12 = 78 bytes written.
  EXPECT_EQ(ftell(f), 54 + 2 * 12);
  uint8_t row[12];
  fseek(f, 54, SEEK_SET);
  ASSERT_EQ(fread(row, 1, 12, f), 12u);
  EXPECT_EQ(row[8], 0xAB);
  EXPECT_EQ(row[9], 0);  // padding stays as zeroed
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
  fclose(f);

  // A stream opened for reading refuses every write.
  std::FILE* ro = tmpfile();
  ASSERT_NE(ro, nullptr);
  // Reopening the temporary file read-only makes its writes fail, and write_bmp24_stream must
  // report that as false. The check is skipped if freopen itself fails.
  std::FILE* reader = freopen(nullptr, "rb", ro);
  if (reader) {
    EXPECT_FALSE(write_bmp24_stream(reader, 3, 2, [](int, uint8_t*) {}));
    fclose(reader);
  }
}

}  // namespace
