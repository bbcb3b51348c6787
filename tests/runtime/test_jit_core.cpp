// The compiler's portable rules: module list lines, names handed to generated
// code, cache keys and the shape of stale object names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "runtime/hooks.h"
#include "runtime/jit.h"

namespace {

// A line is kept only if it has a tab and does not start with '#'. The name is the text before the
// first tab and the path is the rest, with CRLF or LF line ends. A last line without a newline
// still counts.
TEST(JitModuleList, OnlyLinesWithATabBuildInOrder) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n#x\ty\n", {}},
      {"BOOT\tSYSDIR/BOOT.BIN\r\n\r\n#FIELD\tUSRDIR/f.prx\r\nno tab here\r\nTITLE\tUSRDIR/t.prx",
       {{"BOOT", "SYSDIR/BOOT.BIN"}, {"TITLE", "USRDIR/t.prx"}}},
      {"A\tpath\twith\ttabs\n", {{"A", "path\twith\ttabs"}}},
      {"\tnameless\nB\t\n", {{"", "nameless"}, {"B", ""}}},
      {"C\tx\r\r\n", {{"C", "x\r"}}},  // only one CR belongs to the line end
      {" #D\tx\n", {{" #D", "x"}}},     // a comment starts at the first character
  };
  for (const Case& c : cases) {
    std::vector<JitModuleLine> got = parse_module_list(c.text);
    // ASSERT stops this test before the loop could index past the shorter list.
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.want[i].first) << c.text;
      EXPECT_EQ(got[i].path, c.want[i].second) << c.text;
    }
  }
}

TEST(JitModuleList, NamesThatCannotLeaveTheGeneratedFolder) {
  // ".." and "a.b" pass because only separators, a drive colon, wildcard, quote, angle and pipe
  // characters, control characters such as CR and DEL, and the empty name are refused. Non-ASCII
  // UTF-8 is allowed.
  for (const char* ok : {"BOOT", "field_ovl", "m\xc3\xb3" "dulo", "..", "a.b"}) EXPECT_TRUE(is_plain_module_name(ok)) << ok;
  for (const char* bad : {"", "..\\..\\x", "../x", "C:x", "a*", "a?", "a\"b", "a<b", "a>b", "a|b", "a\rb", "a\x7f"})
    EXPECT_FALSE(is_plain_module_name(bad)) << bad;
}

TEST(JitNames, TheRuntimeNamesInOrderWithTheSharedVariables) {
  // Order matters: entries are compared by index, and the data variables sit at indices 17 to 22.
  const char* const order[] = {"psp_call",     "psp_hook",      "psp_watch_hit", "vfpu_exec",  "psp_break",
                               "psp_syscall",  "__builtin_clz", "__builtin_bswap32", "isunordered", "hm_nearbyint",
                               "hm_sqrtf",     "hm_floor",      "hm_trunc",      "hm_ceil",    "psp_unimpl",
                               "hm_ftrace",    "hm_wlog",       "g_trace",       "g_trace_i",  "g_watch",
                               "g_watch_val",  "g_hookbm",      "g_hook_any"};
  // The static_assert ties this list's length to the constant at compile time.
  static_assert(std::size(order) == kJitRuntimeNameCount);
  const JitName* names = jit_runtime_names();
  for (size_t i = 0; i < kJitRuntimeNameCount; ++i) {
    EXPECT_STREQ(names[i].name, order[i]) << i;
    EXPECT_NE(names[i].addr, nullptr) << order[i];
  }
  // Data names are the variables themselves; the hook bitmap goes by its pointer.
  EXPECT_EQ(names[17].addr, static_cast<const void*>(g_trace));
  EXPECT_EQ(names[18].addr, &g_trace_i);
  EXPECT_EQ(names[19].addr, &g_watch);
  EXPECT_EQ(names[20].addr, &g_watch_val);
  EXPECT_EQ(names[21].addr, static_cast<const void*>(&g_hookbm));
  EXPECT_EQ(names[22].addr, &g_hook_any);
}

// Linear search by exact name. An unknown name gives nullptr.
const void* runtime_name(const char* name) {
  for (size_t i = 0; i < kJitRuntimeNameCount; ++i)
    if (strcmp(jit_runtime_names()[i].name, name) == 0) return jit_runtime_names()[i].addr;
  return nullptr;
}

TEST(JitNames, TheSelftestGetsTheEightMathNamesBoundAsForModules) {
  std::set<std::string> names;
  for (size_t i = 0; i < kJitMathNameCount; ++i) {
    const JitName& n = jit_math_names()[i];
    names.insert(n.name);
    // Each math entry must hold the same address as the runtime entry of that name, so the
    // selftest binds exactly what modules get.
    EXPECT_EQ(n.addr, runtime_name(n.name)) << n.name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"__builtin_clz", "__builtin_bswap32", "isunordered", "hm_nearbyint",
                                          "hm_sqrtf", "hm_floor", "hm_ceil", "hm_trunc"}));
}

// Each name reaches the helper it names (a swapped binding rounds the wrong way).
TEST(JitNames, NamesReachTheirHelpers) {
  using D = double (*)(double);
  auto d = [](const char* n) { return reinterpret_cast<D>(const_cast<void*>(runtime_name(n))); };
  // The inputs are chosen so that each helper's result differs from its neighbours'. floor(-0.5)
  // is -1 where trunc gives 0, and nearbyint(2.5) is 2 (half to even) where ceil would give 3.
  EXPECT_EQ(d("hm_floor")(-0.5), -1.0);
  EXPECT_EQ(d("hm_ceil")(0.25), 1.0);
  EXPECT_EQ(d("hm_trunc")(-1.75), -1.0);
  EXPECT_EQ(d("hm_nearbyint")(2.5), 2.0);
  auto sqrtf_fn = reinterpret_cast<float (*)(float)>(const_cast<void*>(runtime_name("hm_sqrtf")));
  EXPECT_EQ(sqrtf_fn(9.0f), 3.0f);
  auto clz = reinterpret_cast<int (*)(u32)>(const_cast<void*>(runtime_name("__builtin_clz")));
  // Unlike the compiler builtin, this helper defines clz(0) as 32.
  EXPECT_EQ(clz(0), 32);
  EXPECT_EQ(clz(1), 31);
  auto bswap = reinterpret_cast<u32 (*)(u32)>(const_cast<void*>(runtime_name("__builtin_bswap32")));
  EXPECT_EQ(bswap(0x11223344u), 0x44332211u);
  auto unordered = reinterpret_cast<int (*)(double, double)>(const_cast<void*>(runtime_name("isunordered")));
  EXPECT_EQ(unordered(1.0, NAN), 1);
  EXPECT_EQ(unordered(1.0, 2.0), 0);
}

TEST(JitCacheKey, KnownValuesAndWhatChangesIt) {
  // XXH64 of no bytes with seed 0, and the library size mixed in by one multiply.
  EXPECT_EQ(jit_header_key("", {false, false, false}, false, 0), 0xEF46DB3751D8E999ull);
  // The library size enters as size times 0x9E3779B97F4A7C15, XORed into the header hash. Size 1
  // therefore flips exactly that constant.
  EXPECT_EQ(jit_header_key("", {false, false, false}, true, 1), 0xEF46DB3751D8E999ull ^ 0x9E3779B97F4A7C15ull);
  // Size 0 multiplies to zero, so the key equals that of the empty header alone.
  EXPECT_EQ(jit_header_key("", {false, false, false}, true, 0), 0xEF46DB3751D8E999ull);

  std::set<u64> keys;
  for (int bits = 0; bits < 8; ++bits)
    keys.insert(jit_header_key("hdr", {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}, true, 300000));
  EXPECT_EQ(keys.size(), 8u) << "every switch combination has its own key";
  u64 base = jit_header_key("hdr", {true, false, false}, true, 300000);
  EXPECT_NE(jit_header_key("hdR", {true, false, false}, true, 300000), base);
  EXPECT_NE(jit_header_key("hdr", {true, false, false}, true, 300001), base);
  // 1 << 32 and 0 differ only above bit 31, so the size is used as a full 64-bit value.
  EXPECT_NE(jit_header_key("hdr", {true, false, false}, true, u64(1) << 32), jit_header_key("hdr", {true, false, false}, true, 0));
  EXPECT_EQ(jit_header_key("hdr", {true, false, false}, true, 300000), base);

  // With an empty source and seed 0, the source key is the same empty-input hash. The seed is
  // where a header key enters.
  EXPECT_EQ(jit_source_key("", 0), 0xEF46DB3751D8E999ull);
  EXPECT_NE(jit_source_key("int x;", base), jit_source_key("int y;", base));
  // Changing only the seed changes the key, so a header or switch change also renews every source
  // key.
  EXPECT_NE(jit_source_key("int x;", base), jit_source_key("int x;", base + 1));
}

TEST(JitCacheKey, ObjectFileNames) {
  // The key is written as 16 lower-case hex digits, zero-padded, after the name and an underscore.
  EXPECT_EQ(jit_object_file_name("BOOT", 0x1a), "BOOT_000000000000001a.o");
  EXPECT_EQ(jit_object_file_name("m\xc3\xb3", 0xFEDCBA9876543210ull), "m\xc3\xb3_fedcba9876543210.o");
}

TEST(JitCacheKey, StaleObjectShapes) {
  using SV = std::u16string_view;
  // fresh has the right shape but must never count as stale.
  const SV fresh = u"BOOT_00000000000000aa.o";
  struct Case {
    SV file;
    bool stale;
  };
  const Case cases[] = {
      {u"BOOT_0123456789abcdef.o", true},
      {u"BOOT_00000000000000aa.o", false},   // the object just written
      {u"BOOT_0123456789ABCDEF.o", false},   // upper-case digits: not ours
      {u"BOOT_0123456789abcdeg.o", false},
      {u"BOOT_0123456789abcde.o", false},    // one digit short
      {u"BOOT_0123456789abcdef0.o", false},
      {u"BOOT_X_0123456789abcd.o", false},   // another module's shape
      {u"BOOT_0123456789abcdef.obj", false},
      {u"BOOT_0123456789abcdef.O", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_stale_object_name(c.file, 4, fresh), c.stale) << std::string(c.file.begin(), c.file.end());
  // Another module whose name extends this one never matches by length.
  EXPECT_FALSE(is_stale_object_name(SV(u"BOOT_X_0123456789abcdef.o"), 4, fresh));
  // The same rule holds for narrow strings, here with a one-character module name.
  EXPECT_TRUE(is_stale_object_name(std::string_view("A_ffffffffffffffff.o"), 1, std::string_view("A_0000000000000000.o")));
}

TEST(JitCacheKey, OnlyAnObjectWithItsCheckWordIsSound) {
  // The literal is split so the hex escape does not swallow "E".
  std::string object = "\x7f" "ELF" + std::string(200, '\x11');
  std::string file = object + object_seal(object);
  EXPECT_EQ(file.size(), object.size() + kObjectSealSize);
  EXPECT_TRUE(object_seal_ok(file));
  EXPECT_FALSE(object_seal_ok(object)) << "written before the check word";
  // A truncated file, a file shifted by one byte, an empty file and a lone seal are all rejected.
  EXPECT_FALSE(object_seal_ok(file.substr(0, file.size() / 2)));
  EXPECT_FALSE(object_seal_ok(file.substr(1)));
  EXPECT_FALSE(object_seal_ok(""));
  EXPECT_FALSE(object_seal_ok(object_seal("")));
  // One bit is flipped at the first byte, in the middle, and in the last byte, which lies in the
  // seal.
  for (size_t at : {size_t(0), size_t(100), file.size() - 1}) {
    std::string damaged = file;
    damaged[at] ^= 0x04;
    EXPECT_FALSE(object_seal_ok(damaged)) << at;
  }
}

}  // namespace
