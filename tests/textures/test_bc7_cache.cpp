// The BC7 disk cache's cores: header validation, names, the clean-up's name
// rules and eviction, the free-space memory and the recent-texture table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "textures/bc7_cache.h"
#include "textures/bc7_encoder.h"

namespace {

// Lays the five header fields out little-endian at byte offsets 0, 4, 8, 12 and 16 (magic, width,
// height, levels, average colour) and zero-fills the rest of the kTxbHeaderSize bytes; the parse
// test reads 0x00112233 back as avg_color.
std::vector<uint8_t> header(uint32_t magic, uint32_t w, uint32_t h, uint32_t levels) {
  std::vector<uint8_t> b(kTxbHeaderSize, 0);
  const uint32_t fields[5] = {magic, w, h, levels, 0x00112233};
  for (int f = 0; f < 5; f++)
    for (int i = 0; i < 4; i++) b[size_t(f * 4 + i)] = uint8_t(fields[f] >> (8 * i));
  return b;
}

// Takes the buffer by value so the caller's header stays whole; cutting a valid header to 31 bytes
// must make the parse fail on length alone.
std::vector<uint8_t> truncated(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

// The level count bc7_chain_size gives for the size, so a crafted header is wrong only in the
// dimension a row tests (16384x4096 gives 15, as in the encoder's chain table).
uint32_t levels_of(uint64_t w, uint64_t h) {
  uint32_t n = 0;
  bc7_chain_size(w, h, &n);
  return n;
}

TEST(Bc7CacheHeader, TableOfCraftedHeaders) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  // 16384x4096 is accepted while 16384x4100, a multiple of 4, is refused, so the pixel count is
  // limited on its own; sides of 4097 or 6 are refused too.
  const Row rows[] = {
      {"4x4", header(kTxbMagic, 4, 4, 3), true},
      {"bad magic", header(0x37425855, 4, 4, 3), false},
      {"zero width", header(kTxbMagic, 0, 4, 3), false},
      {"zero height", header(kTxbMagic, 4, 0, 3), false},
      {"16384x4096", header(kTxbMagic, 16384, 4096, levels_of(16384, 4096)), true},
      {"16384x4097", header(kTxbMagic, 16384, 4097, levels_of(16384, 4097)), false},
      {"16384x4100", header(kTxbMagic, 16384, 4100, levels_of(16384, 4100)), false},
      // Under the pixel limit, but no texture of a side above 16384 is made.
      {"16388x4", header(kTxbMagic, 16388, 4, levels_of(16388, 4)), false},
      {"4x32768", header(kTxbMagic, 4, 32768, levels_of(4, 32768)), false},
      // 2^32 pixels: the product must not wrap to 0 under the limit.
      {"65536x65536", header(kTxbMagic, 65536, 65536, levels_of(65536, 65536)), false},
      {"4x4 with 5 levels", header(kTxbMagic, 4, 4, 5), false},
      {"6x8 (no BC7 texture of that size)", header(kTxbMagic, 6, 8, levels_of(6, 8)), false},
      {"8x6", header(kTxbMagic, 8, 6, levels_of(8, 6)), false},
      {"short header", truncated(header(kTxbMagic, 4, 4, 3), 31), false},
  };
  for (const Row& r : rows) {
    TxbHeader h;
    uint64_t chain = 0;
    // Each row is parsed with its full byte count, so the short header fails on length and every
    // other row on its fields.
    EXPECT_EQ(txb_header_parse(r.bytes.data(), r.bytes.size(), &h, &chain), r.valid) << r.what;
  }
  TxbHeader h;
  uint64_t chain = 0;
  std::vector<uint8_t> ok = header(kTxbMagic, 4, 4, 3);
  ASSERT_TRUE(txb_header_parse(ok.data(), ok.size(), &h, &chain));
  EXPECT_EQ(chain, 48u);  // 4x4, 2x2, 1x1
  EXPECT_EQ(h.avg_color, 0x00112233u);
}

// txb_header_make only succeeds when bc7 holds exactly the chain for width, height and mip_count:
// 48 bytes for 4x4 with 3 levels; one byte short, a 6-wide image or a wrong level count each make
// it refuse.
TEST(Bc7CacheHeader, OnlyWholeChainsAreWritten) {
  TexReplImg img;
  img.width = img.height = 4;
  img.mip_count = 3;
  img.bc7.assign(48, 0xAB);
  img.avg_color = 0x123456;
  uint8_t out[kTxbHeaderSize];
  ASSERT_TRUE(txb_header_make(img, out));
  TxbHeader h;
  uint64_t chain = 0;
  ASSERT_TRUE(txb_header_parse(out, sizeof out, &h, &chain));
  EXPECT_EQ(h.width, 4u);
  EXPECT_EQ(h.levels, 3u);
  EXPECT_EQ(h.avg_color, 0x123456u);
  // The magic starts the header as the bytes "TXB7".
  EXPECT_EQ(std::memcmp(out, "TXB7", 4), 0);

  TexReplImg short_chain = img;
  short_chain.bc7.resize(47);
  EXPECT_FALSE(txb_header_make(short_chain, out));
  TexReplImg odd = img;
  odd.width = 6;
  EXPECT_FALSE(txb_header_make(odd, out));
  TexReplImg wrong_levels = img;
  wrong_levels.mip_count = 1;
  EXPECT_FALSE(txb_header_make(wrong_levels, out));
}

TEST(Bc7CacheName, KeyPathIsTheLoweredPartAfterTheLastTexturesFolder) {
  struct Row {
    const wchar_t* path;
    const wchar_t* key;
  };
  const Row rows[] = {
      {L"D:\\Packs\\textures\\UI\\Logo.PNG", L"ui\\logo.png"},
      {L"D:/Packs/textures/UI/Logo.PNG", L"ui\\logo.png"},
      {L"mods/Other/TEXTURES/ui/logo.png", L"ui\\logo.png"},
      {L"C:\\a\\textures\\b\\textures\\c.png", L"c.png"},
      {L"C:\\Loose\\Pic.png", L"c:\\loose\\pic.png"},
      // Only ASCII is folded: the name never depends on a locale.
      {L"x\\textures\\\u00C9T\u00C9.png", L"\u00C9t\u00C9.png"},
  };
  // Forward and back slashes both become backslashes, the last "textures" folder is found whatever
  // its case, and everything after it is ASCII-lowered; with no such folder the whole path is
  // lowered.
  for (const Row& r : rows) EXPECT_EQ(bc7_cache_key_path(r.path), r.key);
}

TEST(Bc7CacheName, NameIsTheHashOfPathSizeAndTime) {
  // XXH64 of "ui\logo.png|1234|132000000000000000", seed 0x7E8C4C, computed with a
  // separate implementation of the published algorithm.
  EXPECT_EQ(bc7_cache_file_name(L"texcache", "ui\\logo.png", 1234, 132000000000000000ull),
            L"texcache/152cbddc3ccd3b64.bc7");
  // Changing any one of path, size or time gives a different name: four inputs, four distinct
  // names.
  std::set<std::wstring> names = {bc7_cache_file_name(L"c", "a.png", 1, 2), bc7_cache_file_name(L"c", "a.png", 1, 3),
                                  bc7_cache_file_name(L"c", "a.png", 2, 2), bc7_cache_file_name(L"c", "b.png", 1, 2)};
  EXPECT_EQ(names.size(), 4u);
}

// Own names are 16 hex digits plus ".bc7" in either case; stale ones are those 16 digits followed
// by ".bc7.tmp" and digits or by ".rgba". Any other prefix, even with the same suffix, is neither,
// so the clean-up leaves it.
TEST(Bc7CacheName, OwnAndStaleNames) {
  struct Row {
    const wchar_t* name;
    bool own, stale;
  };
  const Row rows[] = {
      {L"0123456789abcdef.bc7", true, false},
      {L"0123456789ABCDEF.BC7", true, false},
      {L"0123456789abcdef.bc7.tmp4712", false, true},
      {L"0123456789abcdef.rgba", false, true},
      {L"0123456789abcdef.RGBA", false, true},
      {L"0123456789abcde.bc7", false, false},
      {L"0123456789abcdefg.bc7", false, false},
      {L"my_texture.bc7", false, false},
      {L"x.bc7.tmp123", false, false},  // a player's file, not a leftover of ours
      {L"OLD.RGBA", false, false},
      {L"notes.txt", false, false},
      {L"0123456789abcdef.png", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(is_cache_file_name(r.name), r.own) << std::string(r.name, r.name + wcslen(r.name));
    EXPECT_EQ(is_stale_cache_name(r.name), r.stale) << std::string(r.name, r.name + wcslen(r.name));
  }
}

TEST(Bc7CacheEvict, OldestGoUntilNinetyPercentOfTheBudget) {
  const uint64_t mib = uint64_t(1) << 20;
  std::vector<CacheFileRecord> recs;
  // Times are 1000 + (i*37) % 120; 37 and 120 share no factor, so they are the 120 distinct values
  // 1000..1119, each file 1 MiB.
  for (int i = 0; i < 120; i++) recs.push_back({L"f" + std::to_wstring(i), uint64_t(1000 + (i * 37) % 120), mib});
  std::vector<std::wstring> deleted;
  uint64_t sum = cache_evict(recs, 120 * mib, 100 * mib, [&](const std::wstring& p) {
    deleted.push_back(p);
    return true;
  });
  // 120 MiB on disk, budget 100 MiB, target 90%: 90 MiB, so the 30 oldest go and 90 * 2^20 =
  // 94371840 bytes remain.
  EXPECT_EQ(sum, 94371840u);
  ASSERT_EQ(deleted.size(), 30u);
  for (const std::wstring& p : deleted) {  // exactly the 30 oldest
    int i = std::stoi(p.substr(1));
    EXPECT_LT((i * 37) % 120, 30) << i;
  }
}

TEST(Bc7CacheEvict, UnderBudgetNothingAndFailedDeletionsStayCounted) {
  std::vector<CacheFileRecord> recs = {{L"a", 1, 600}, {L"b", 2, 300}, {L"c", 3, 100}};
  int calls = 0;
  auto count = [&](const std::wstring&) {
    calls++;
    return true;
  };
  // A total equal to the budget is not over it: nothing is deleted and the deleter is never
  // called.
  EXPECT_EQ(cache_evict(recs, 1000, 1000, count), 1000u);
  EXPECT_EQ(calls, 0);
  // Budget 500: target 450; "a" cannot be deleted, so "b" and "c" go and 600 stays.
  EXPECT_EQ(cache_evict(recs, 1000, 500, [](const std::wstring& p) { return p != L"a"; }), 600u);
  // A small budget is proportional too: 100 -> 90.
  EXPECT_EQ(cache_evict({{L"x", 1, 50}, {L"y", 2, 40}, {L"z", 3, 30}}, 120, 100, count), 70u);
}

uint64_t g_fake_now = 0;
int g_queries = 0;
uint64_t g_available = 0;
bool g_query_ok = true;

uint64_t fake_now() { return g_fake_now; }
// Sleeping only advances the fake clock, so waits cost no real time.
void fake_sleep(uint32_t ms) { g_fake_now += ms; }
// Counts every query so a test can tell a remembered answer from a fresh one.
bool fake_query(uint64_t* available) {
  g_queries++;
  *available = g_available;
  return g_query_ok;
}

struct FakeClock : testing::Test {
  // Copied when the fixture is constructed, before SetUp installs the fakes, so TearDown can put
  // the real clock back.
  TexClock saved = g_tex_clock;
  void SetUp() override {
    g_tex_clock = {fake_now, fake_sleep};
    g_fake_now = 1000000;
    g_queries = 0;
    // Drops any remembered free-space answer so each test starts with a real query.
    disk_space_forget();
  }
  void TearDown() override {
    g_tex_clock = saved;
    disk_space_forget();
  }
};

// Traced: at t0, 4 GiB - 1 free gives low; at t0+20000 ms the first answer is reused without a
// query; at t0+20001 a fresh query sees exactly 4 GiB, which is not low.
TEST_F(FakeClock, FreeSpaceIsAskedAtMostEveryTwentySeconds) {
  g_available = (uint64_t(4) << 30) - 1;
  g_query_ok = true;
  EXPECT_TRUE(disk_space_low_cached(fake_query));
  g_available = uint64_t(4) << 30;
  g_fake_now += 20000;
  EXPECT_TRUE(disk_space_low_cached(fake_query));  // still the remembered answer
  EXPECT_EQ(g_queries, 1);
  g_fake_now += 1;
  EXPECT_FALSE(disk_space_low_cached(fake_query));  // exactly 4 GiB is enough
  EXPECT_EQ(g_queries, 2);
  g_query_ok = false;
  g_available = 0;
  g_fake_now += 20001;
  EXPECT_FALSE(disk_space_low_cached(fake_query));  // a failed query is not low
  EXPECT_EQ(g_queries, 3);
}

TEST_F(FakeClock, RecentTableRecordsEveryUseWithPath) {
  g_tex_recent = {};
  TexReplImg img;
  img.pixels.resize(10);
  img.mips.resize(3);
  img.bc7.resize(5);
  // An empty path records nothing and leaves changed false.
  tex_recent_note(0x1234, 0x99, L"", img);
  EXPECT_TRUE(g_tex_recent.entries.empty());
  EXPECT_FALSE(g_tex_recent.changed);
  tex_recent_note(0x1234, 0x99, L"textures/a.png", img);
  g_fake_now += 5;
  tex_recent_note(0x1234, 0x98, L"textures/b.png", img);
  ASSERT_EQ(g_tex_recent.entries.size(), 1u);
  const TexRecentEntry& e = g_tex_recent.entries[0x1234];
  EXPECT_EQ(e.tex_key, 0x98u);
  EXPECT_EQ(e.path, L"textures/b.png");
  // Two notes under the same key 0x1234 keep one entry holding the latest texture key, path and
  // time; bytes count 4 per pixels and mips element plus 1 per BC7 byte: 4 * 13 + 5 = 57.
  EXPECT_EQ(e.bytes, 4u * 13 + 5);
  EXPECT_EQ(e.last_use_ms, 1000005u);
  EXPECT_TRUE(g_tex_recent.changed);
}

}  // namespace
