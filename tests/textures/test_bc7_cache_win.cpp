// The BC7 cache's files under Wine: names from real file attributes, writing and
// reading crafted files, the start-up clean-up and the warm-up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "runtime/host_helpers.h"
#include "support/host_files.h"
#include "textures/bc7_cache.h"
#include "textures/bc7_encoder.h"

namespace fs = std::filesystem;

namespace {

// The same layout as the header the reader expects, but as a string so a chain, a cut or trailing
// bytes can be appended to make a file's whole contents.
std::string bytes_of_header(uint32_t magic, uint32_t w, uint32_t h, uint32_t levels) {
  std::string b(kTxbHeaderSize, '\0');
  const uint32_t fields[5] = {magic, w, h, levels, 0x00445566};
  for (int f = 0; f < 5; f++)
    for (int i = 0; i < 4; i++) b[size_t(f * 4 + i)] = char(fields[f] >> (8 * i));
  return b;
}

uint32_t levels_of(uint64_t w, uint64_t h) {
  uint32_t n = 0;
  bc7_chain_size(w, h, &n);
  return n;
}

// Passing nullptr skips the level count and keeps only the byte size.
uint64_t chain_of(uint64_t w, uint64_t h) { return bc7_chain_size(w, h, nullptr); }

// The BC7 buffer is sized to the exact chain and mip_count is filled by the same call, so the
// image passes txb_header_make; the i*7 byte pattern makes any shift visible after a round trip.
TexReplImg bc7_image(uint32_t w, uint32_t h) {
  TexReplImg img;
  img.width = w;
  img.height = h;
  img.bc7.resize(size_t(bc7_chain_size(w, h, &img.mip_count)));
  for (size_t i = 0; i < img.bc7.size(); i++) img.bc7[i] = uint8_t(i * 7);
  img.avg_color = 0x00AABBCC;
  return img;
}

void set_write_time(const std::wstring& path, uint64_t t) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FILETIME splits the 64-bit time into its low and high 32 bits; only the last-write time is
  // set, and that time feeds the cache name and the eviction order.
  FILETIME ft{DWORD(t), DWORD(t >> 32)};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
}

// Each test starts with no cache or packs tree, the cache folder at "cache" and the disk byte
// counter at zero; folder and budget are restored afterwards.
struct CacheFolder : testing::Test {
  std::wstring saved_folder = g_tex_disk.folder;
  uint64_t saved_budget = g_tex_disk.budget;
  void SetUp() override {
    remove_host_tree("cache");
    remove_host_tree("packs");
    g_tex_disk.folder = L"cache";
    g_bc7_disk_bytes.store(0);
  }
  void TearDown() override {
    g_tex_disk.folder = saved_folder;
    g_tex_disk.budget = saved_budget;
  }
};

TEST_F(CacheFolder, SameTextureGivesOneNameWhateverTheSpelling) {
  write_host_file("packs/a/textures/UI/Logo.PNG", "png bytes");
  write_host_file("packs/b/other/textures/UI/Logo.PNG", "png bytes");
  set_write_time(L"packs/a/textures/UI/Logo.PNG", 132000000000000000ull);
  set_write_time(L"packs/b/other/textures/UI/Logo.PNG", 132000000000000000ull);
  std::wstring first;
  ASSERT_TRUE(bc7_cache_name(L"packs/a/textures/UI/Logo.PNG", &first));
  // "ui\logo.png|9|132000000000000000" under the cache folder.
  EXPECT_EQ(first, bc7_cache_file_name(L"cache", "ui\\logo.png", 9, 132000000000000000ull));
  // Backslashes, upper case and a different pack folder with the same part after textures, the
  // same size and the same time all give the first name.
  for (const wchar_t* other : {L"packs\\a\\textures\\UI\\Logo.PNG", L"PACKS/A/TEXTURES/ui/logo.png",
                               L"packs/b/other/textures/UI/Logo.PNG"}) {
    std::wstring name;
    ASSERT_TRUE(bc7_cache_name(other, &name));
    EXPECT_EQ(name, first);
  }
  // One tick later in write time is enough for a new name.
  set_write_time(L"packs/a/textures/UI/Logo.PNG", 132000000000000001ull);
  std::wstring touched;
  ASSERT_TRUE(bc7_cache_name(L"packs/a/textures/UI/Logo.PNG", &touched));
  EXPECT_NE(touched, first);
  std::wstring none = L"unchanged";
  // A missing file gives false and leaves the output string untouched.
  EXPECT_FALSE(bc7_cache_name(L"packs/missing.png", &none));
  EXPECT_EQ(none, L"unchanged");
}

TEST_F(CacheFolder, WriteThenReadGivesTheImageBack) {
  TexReplImg img = bc7_image(8, 4);
  bc7_file_write(L"cache/0000000000000001.bc7", img);
  // The file is a 32-byte header followed by the chain, and the disk counter grows by the same
  // amount.
  EXPECT_EQ(fs::file_size("cache/0000000000000001.bc7"), 32u + img.bc7.size());
  EXPECT_EQ(g_bc7_disk_bytes.load(), 32u + img.bc7.size());
  TexReplImg back;
  // Stale pixels and mips must be emptied by the read, so only the BC7 chain is left.
  back.pixels = {1, 2};
  back.mips = {3};
  ASSERT_TRUE(bc7_file_read(L"cache/0000000000000001.bc7", &back));
  EXPECT_EQ(back.width, 8u);
  EXPECT_EQ(back.height, 4u);
  // 8x4 has four levels: 8x4, 4x2, 2x1, 1x1.
  EXPECT_EQ(back.mip_count, 4u);
  EXPECT_EQ(back.avg_color, 0x00AABBCCu);
  EXPECT_EQ(back.bc7, img.bc7);
  EXPECT_TRUE(back.pixels.empty());
  EXPECT_TRUE(back.mips.empty());

  // A 4x4 texture's file is the header and 3 levels of one block.
  bc7_file_write(L"cache/0000000000000002.bc7", bc7_image(4, 4));
  EXPECT_EQ(fs::file_size("cache/0000000000000002.bc7"), 32u + 48u);
  // No temporary file remains next to the finished files.
  for (const auto& e : fs::directory_iterator("cache"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(CacheFolder, CraftedFilesAreKeptOrDeleted) {
  struct Row {
    const char* what;
    std::string bytes;
    bool read_ok;
  };
  const uint32_t m = kTxbMagic;
  const std::string chain4(48, 'x');
  const Row rows[] = {
      {"good", bytes_of_header(m, 4, 4, 3) + chain4, true},
      {"bad magic", bytes_of_header(0x12345678, 4, 4, 3) + chain4, false},
      {"zero size", bytes_of_header(m, 0, 0, 1) + chain4, false},
      {"16384x4096", bytes_of_header(m, 16384, 4096, levels_of(16384, 4096)) + std::string(chain_of(16384, 4096), 'y'),
       true},
      {"16384x4097", bytes_of_header(m, 16384, 4097, levels_of(16384, 4097)) + std::string(1024, 'y'), false},
      {"65536x65536", bytes_of_header(m, 65536, 65536, levels_of(65536, 65536)) + std::string(1024, 'y'), false},
      {"wrong level count", bytes_of_header(m, 4, 4, 5) + chain4, false},
      {"short chain", bytes_of_header(m, 4, 4, 3) + chain4.substr(0, 47), false},
      {"trailing bytes", bytes_of_header(m, 4, 4, 3) + chain4 + "extra", true},
      {"6x8", bytes_of_header(m, 6, 8, levels_of(6, 8)) + std::string(chain_of(6, 8), 'z'), false},
      {"short header", bytes_of_header(m, 4, 4, 3).substr(0, 20), false},
  };
  // Each row overwrites the same file, so what remains after a read shows whether that row's file
  // was kept.
  for (const Row& r : rows) {
    write_host_file("cache/crafted.bc7", r.bytes);
    TexReplImg img;
    // Filled beforehand so a failed read can be seen to empty the BC7 buffer.
    img.bc7 = {9, 9, 9};
    EXPECT_EQ(bc7_file_read(L"cache/crafted.bc7", &img), r.read_ok) << r.what;
    // A file with trailing bytes after a whole chain still reads and stays; every file that fails
    // to read is deleted.
    EXPECT_EQ(fs::exists("cache/crafted.bc7"), r.read_ok) << r.what;  // damaged files are deleted
    if (!r.read_ok) {
      EXPECT_TRUE(img.bc7.empty()) << r.what;
    }
  }
}

TEST_F(CacheFolder, UnopenableFileIsLeftAlone) {
  TexReplImg img = bc7_image(4, 4);
  bc7_file_write(L"cache/0000000000000003.bc7", img);
  // Share mode 0 keeps the reader from opening the file; that failure must not delete it, and once
  // the handle is closed the same file reads fine.
  HANDLE lock = CreateFileW(L"cache/0000000000000003.bc7", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  TexReplImg back;
  EXPECT_FALSE(bc7_file_read(L"cache/0000000000000003.bc7", &back));
  CloseHandle(lock);
  EXPECT_TRUE(fs::exists("cache/0000000000000003.bc7"));
  EXPECT_TRUE(bc7_file_read(L"cache/0000000000000003.bc7", &back));
  EXPECT_FALSE(bc7_file_read(L"cache/missing.bc7", &back));
}

TEST_F(CacheFolder, FailedWriteLeavesNoTemporaryFile) {
  fs::create_directories("cache/0000000000000004.bc7");  // a folder in the way of the final move
  bc7_file_write(L"cache/0000000000000004.bc7", bc7_image(4, 4));
  EXPECT_TRUE(fs::is_directory("cache/0000000000000004.bc7"));
  // The failed move leaves the counter at zero and only the directory in the folder, so the
  // temporary file was removed.
  EXPECT_EQ(g_bc7_disk_bytes.load(), 0u);
  for (const auto& e : fs::directory_iterator("cache"))
    EXPECT_EQ(e.path().filename().string(), "0000000000000004.bc7") << "left behind: " << e.path();

  TexReplImg odd = bc7_image(4, 4);
  odd.width = 6;  // never written: the reader would delete it
  bc7_file_write(L"cache/0000000000000005.bc7", odd);
  EXPECT_FALSE(fs::exists("cache/0000000000000005.bc7"));
}

TEST_F(CacheFolder, CleanUpEvictsOnlyItsOwnFiles) {
  fs::create_directories("cache/sub");
  // 10 cache files of 1000 bytes, file i written at time 1000 + i.
  for (int i = 0; i < 10; i++) {
    char name[64];
    // Names are 16 hex digits, 00000000000000a0 to 00000000000000a9, so all ten count as the
    // cache's own files.
    snprintf(name, sizeof name, "cache/%016x.bc7", 0xA0 + i);
    write_host_file(name, std::string(1000, 'c'));
    set_write_time(utf8_to_wide(name), 1000 + uint64_t(i));
  }
  const char* foreign[] = {"cache/notes.txt", "cache/x.bc7.tmp123", "cache/OLD.RGBA", "cache/holiday.bc7",
                           "cache/0123456789abcdef.png"};
  for (const char* f : foreign) {
    write_host_file(f, std::string(5000, 'p'));
    // Older than every cache file and 5000 bytes each: if foreign files were counted or evicted,
    // they would go first.
    set_write_time(utf8_to_wide(f), 1);  // older than every cache file
  }
  // Stale leftovers are deleted whatever the budget.
  write_host_file("cache/00000000000000a3.bc7.tmp99", "half");
  write_host_file("cache/00000000000000a4.RGBA", "old");

  // Ten 1000-byte files: the oldest go until 4500 or less remains, which takes six (a0 to a5) and
  // leaves 4000.
  g_tex_disk.budget = 5000;  // 10000 on disk: down to 4500, so the six oldest go
  bc7_cache_clean();
  EXPECT_EQ(g_bc7_disk_bytes.load(), 4000u);
  for (int i = 0; i < 10; i++) {
    char name[64];
    snprintf(name, sizeof name, "cache/%016x.bc7", 0xA0 + i);
    EXPECT_EQ(fs::exists(name), i >= 6) << name;
  }
  for (const char* f : foreign) EXPECT_EQ(fs::file_size(f), 5000u) << f;
  EXPECT_FALSE(fs::exists("cache/00000000000000a3.bc7.tmp99"));
  EXPECT_FALSE(fs::exists("cache/00000000000000a4.RGBA"));
  EXPECT_TRUE(fs::is_directory("cache/sub"));

  g_tex_disk.budget = 1 << 20;
  // A second clean-up recounts the 4000 bytes and deletes nothing.
  bc7_cache_clean();  // under budget: only counted
  EXPECT_EQ(g_bc7_disk_bytes.load(), 4000u);

  g_bc7_disk_bytes.store(77);
  g_tex_disk.folder = L"no_such_cache";
  // An unlistable folder leaves the counter as it was, 77.
  bc7_cache_clean();  // nothing to list: nothing changes
  EXPECT_EQ(g_bc7_disk_bytes.load(), 77u);
}

uint64_t g_now = 0;
std::vector<uint32_t> g_sleeps;
uint64_t fake_now() { return g_now; }
// Every requested wait is recorded and added to the fake clock, and a real 1 ms sleep lets the
// opener threads make progress.
void fake_sleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
  Sleep(1);  // let the openers run for real
}

TEST_F(CacheFolder, WarmUpOpensEveryFileAndReportsIt) {
  TexClock saved = g_tex_clock;
  g_tex_clock = {fake_now, fake_sleep};
  g_now = 50000;
  g_sleeps.clear();
  for (int i = 0; i < 5; i++) bc7_file_write(L"cache/00000000000000b" + std::to_wstring(i) + L".bc7", bc7_image(4, 4));
  // Wine refuses the volume's seek-penalty query: three openers, as on a solid-state drive.
  EXPECT_EQ(cache_warm_opener_count(), 3);
  testing::internal::CaptureStderr();
  cache_warm_thread();
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(g_sleeps.empty());
  // The warm-up first waits 4000 ms, then polls in 200 ms steps; the reported time is the polling
  // only, 200 ms times the number of polls.
  EXPECT_EQ(g_sleeps[0], 4000u);
  for (size_t i = 1; i < g_sleeps.size(); i++) EXPECT_EQ(g_sleeps[i], 200u);
  char want[160];
  snprintf(want, sizeof want,
           "[texturas] cache BC7 aquecido: 5 arquivo(s) abertos em %llu ms (3 thread(s) de fundo)\n",
           (unsigned long long)(200 * (g_sleeps.size() - 1)));
  EXPECT_EQ(out, want);

  // An empty or missing folder: silence.
  remove_host_tree("cache");
  // Both an empty folder and a missing folder must print nothing.
  fs::create_directories("cache");
  testing::internal::CaptureStderr();
  cache_warm_thread();
  g_tex_disk.folder = L"no_such_cache";
  cache_warm_thread();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_tex_clock = saved;
}

TEST(DiskSpace, AsksTheCacheFoldersDriveAndRemembersTheAnswer) {
  ULARGE_INTEGER avail{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L".", &avail, nullptr, nullptr));
  // The expectation uses the real free space of the current drive against the 4 GiB threshold.
  const bool expected = avail.QuadPart < (uint64_t(4) << 30);
  const std::wstring saved = g_tex_disk.folder;
  // A folder that does not exist falls back to the current drive, so both folders must give the
  // same answer.
  for (const wchar_t* folder : {L".", L"no_such_cache_yet"}) {  // a missing folder: the current drive
    g_tex_disk.folder = folder;
    disk_space_forget();
    EXPECT_EQ(disk_space_low(), expected);
    // The second call must return the same answer, whether it is the remembered one or a fresh
    // query.
    EXPECT_EQ(disk_space_low(), expected);
  }
  g_tex_disk.folder = saved;
  disk_space_forget();
}

}  // namespace
