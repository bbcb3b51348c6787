// Guest programs built with the MIPS cross compiler, packed, translated by
// build_modules.py (as the program's driver runs it), compiled with libtcc and
// run: results in registers and guest memory must be what the CPU computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "guest_harness.h"
#include "runtime/vfpu.h"
extern "C" {
#include "programs/shared_c.h"
}

namespace fs = std::filesystem;

namespace {

const std::string kGame = HM_TESTDATA_DIR "/guest/guest_game";
constexpr u32 kBuf = 0x09000000;    // scratch buffers in guest memory
constexpr u32 kStack = 0x09F00000;  // guest stack top
constexpr u32 kSharedVar = 0x09100000;
constexpr u32 kSharedNid = 0x5E1F7A00;

// Compiles and places every translated module once for the whole test program.
const std::vector<LoadedModule>& modules() {
  static std::vector<LoadedModule> loaded = load_game(kGame, [](const LoadedModule& m, std::vector<u8>& image) {
    // The variable lists hold guest addresses for the base the module was packed for.
    if (m.desc.base == 0x08804000) apply_var_imports(image, m.desc.base, m.modinfo, {{kSharedNid, kSharedVar}});
  });
  return loaded;
}

const std::map<std::string, u32>& syms() {
  static std::map<std::string, u32> s = read_symbols(HM_TESTDATA_DIR "/guest/guest_tests.syms");
  return s;
}

class Guest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_GT(modules().size(), size_t(GetParam()));
    mod = &modules()[GetParam()];
    std::vector<ModuleDesc> descs;
    for (const LoadedModule& m : modules()) descs.push_back(m.desc);
    runtime_reset(descs);
    memset(&ctx, 0, sizeof ctx);
    ctx.vfpu_ctrl[0] = ctx.vfpu_ctrl[1] = 0xE4;
    ctx.mem = guest_space();
  }
  void TearDown() override {
    EXPECT_TRUE(g_log.faults.empty()) << g_log.faults.front();
    g_handlers.clear();
    g_vfpu = nullptr;
  }
  u32 addr(const std::string& name) { return mod->desc.base + syms().at(name); }
  u32 call(const std::string& name, std::initializer_list<u32> args = {}) {
    int r = 4;
    for (u32 a : args) ctx.gpr[r++] = a;
    ctx.gpr[R_SP] = kStack;
    ctx.gpr[R_GP] = mod->desc.gp;
    ctx.gpr[R_RA] = 0;
    psp_call(&ctx, addr(name));
    return ctx.gpr[R_V0];
  }
  const LoadedModule* mod = nullptr;
  CpuContext ctx;
};

u32 fbits(float f) {
  u32 b;
  memcpy(&b, &f, 4);
  return b;
}

TEST_P(Guest, CompiledCodeMatchesTheHost) {
  const u32 values[] = {0, 1, 2, 7, 31, 32, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x12345678, 0x9ABCDEF0u, 100000};
  for (u32 a : values)
    for (u32 b : values) {
      SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
      EXPECT_EQ(call("arith_mix", {a, b}), arith_mix(a, b));
      EXPECT_EQ(call("arith_divmod", {a, b}), arith_divmod(s32(a), s32(b)));
      EXPECT_EQ(call("arith_udivmod", {a, b}), arith_udivmod(a, b));
      EXPECT_EQ(call("arith_mul64", {a, b}), arith_mul64(a, b));
      EXPECT_EQ(call("arith_bits", {a, b}), arith_bits(a, b));
    }
  for (u32 k = 0; k < 40; k++) EXPECT_EQ(call("switch_dense", {k}), switch_dense(k)) << k;
  for (u32 n : {0u, 1u, 10u, 1000u}) EXPECT_EQ(call("loop_sum", {n}), loop_sum(n));
  for (u32 n : {0u, 1u, 2u, 12u}) EXPECT_EQ(call("recurse_fib", {n}), recurse_fib(n));
  for (u32 seed : {0u, 3u, 0xDEADBEEFu}) EXPECT_EQ(call("memory_mix", {seed}), memory_mix(seed));
  const float floats[] = {1.0f, -2.5f, 3.75f, 1000.125f, -0.001f, 0.0f};
  for (float a : floats)
    for (float b : floats) EXPECT_EQ(call("float_mix", {fbits(a), fbits(b)}), float_mix(fbits(a), fbits(b)));
}

TEST_P(Guest, DelaySlotsAndLikelyBranches) {
  EXPECT_EQ(call("asm_delay_slot", {0}), 0x1006u);
  EXPECT_EQ(call("asm_delay_slot", {1}), 106u);  // the slot's change of a0 comes after the test
  EXPECT_EQ(call("asm_likely", {0}), 40999u);
  EXPECT_EQ(call("asm_likely", {1}), 17996u);
  EXPECT_EQ(call("asm_likely", {u32(-1)}), 13900u);
  EXPECT_EQ(call("asm_link", {3}), (20u << 16) + 10);
  EXPECT_EQ(call("asm_link", {u32(-2)}), (20u << 16) + 12);
  EXPECT_EQ(call("asm_movzn", {1, 2, 0}), 2u);
  EXPECT_EQ(call("asm_movzn", {1, 2, 5}), 0x101u);
  EXPECT_EQ(call("asm_jump", {4}), 12u);
  EXPECT_EQ(call("asm_branch_in_slot", {0}), 11u);
  EXPECT_EQ(call("asm_branch_in_slot", {1}), 110u);
  const u32 cases[][2] = {{0, 1001}, {1, 1020}, {2, 5300}, {3, 5000}, {4, 0xFFFFFFFFu}, {99, 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(call("asm_jump_table", {c[0]}), c[1]) << c[0];
}

// Code addresses inside a function (case labels, a label kept in data) are
// entries of their own: called from outside they run the rest of the function
// from there, and the function itself still runs through them.
TEST_P(Guest, EntriesInsideAFunction) {
  const u32 from_case[][2] = {{0, 1}, {1, 20}, {2, 4300}, {3, 4000}};  // v0 added by jt_k and what follows
  for (const auto& c : from_case) {
    ctx.gpr[R_V0] = 5;
    EXPECT_EQ(call("jt_" + std::to_string(c[0])), 5 + c[1]) << c[0];
  }
  auto mid_half = [](u32 v) {
    do v += 7;
    while (v < 100);
    return v;
  };
  for (u32 a : {0u, 10u, 49u, 50u, 1000u}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(call("asm_mid_entry", {a}), mid_half(2 * a));  // through the label from inside
    EXPECT_EQ(call("asm_call_mid", {a}), mid_half(a));      // to the label through a pointer
    ctx.gpr[R_V0] = a;
    EXPECT_EQ(call("asm_mid_half"), mid_half(a));  // the label called directly
  }
}

u32 clz32(u32 v) { return v ? u32(__builtin_clz(v)) : 32; }
u32 rotr(u32 v, u32 n) { return n ? (v >> n) | (v << (32 - n)) : v; }
u32 bitrev(u32 v) {
  u32 r = 0;
  for (int i = 0; i < 32; i++) r |= ((v >> i) & 1) << (31 - i);
  return r;
}

TEST_P(Guest, HandheldAndRelease2Operations) {
  const u32 pairs[][2] = {{0x00F00000, 0xFFFF0000u}, {0x80000001u, 5}, {0, 0xFFFFFFFFu}, {0x12345678, 0x80000000u}};
  for (const auto& p : pairs) {
    u32 a = p[0], b = p[1];
    SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
    call("asm_allegrex", {a, b, kBuf});
    u64 acc = u64(a) + u64(a) * b;
    const u32 allegrex[] = {clz32(a), clz32(~b), s32(a) > s32(b) ? a : b, s32(a) < s32(b) ? a : b,
                            u32(acc >> 32), u32(acc), a, bitrev(a)};
    for (int i = 0; i < 8; i++) EXPECT_EQ(peek(kBuf + 4 * i), allegrex[i]) << i;
    call("asm_mips32r2", {a, b, kBuf});
    u64 acc2 = (u64(b) << 32 | a) + u64(int64_t(s32(a)) * s32(b)) + u64(a) * b - u64(int64_t(s32(b)) * s32(b)) - u64(a) * a;
    u32 ins = (b & ~(0xFFFu << 8)) | ((a & 0xFFF) << 8);
    const u32 r2[] = {clz32(a), clz32(~b), u32(acc2 >> 32), u32(acc2), (a >> 3) & 0x7F, ins,
                      u32(s32(int8_t(a))), u32(s32(int16_t(a))),
                      ((a & 0x00FF00FF) << 8) | ((a >> 8) & 0x00FF00FF), rotr(a, 12), rotr(a, b & 31),
                      u32(u64(int64_t(s32(a)) * s32(b)) >> 32), u32((u64(a) * b) >> 32), a * b,
                      u32(s32(a) >> 7), u32(s32(a) >> (b & 31))};
    for (int i = 0; i < 16; i++) EXPECT_EQ(peek(kBuf + 4 * i), r2[i]) << i;
  }
}

TEST_P(Guest, InterruptControlAndWordSwap) {
  const u32 pairs[][2] = {{1, 0}, {0x12345678, 0xCAFEF00Du}, {0, 0xFFFFFFFFu}};
  for (const auto& p : pairs) {
    u32 a = p[0], b = p[1];
    SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
    ctx.gen[3] = 0x55;  // the interrupt-enable word a thread had before
    EXPECT_EQ(call("asm_intc_wsbw", {a, b, kBuf}), b);
    u32 swapped = (a >> 24) | ((a >> 8) & 0xFF00) | ((a << 8) & 0xFF0000) | (a << 24);
    const u32 want[] = {0x55, a, swapped, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(peek(kBuf + 4 * i), want[i]) << i;
    EXPECT_EQ(ctx.gen[3], b);
  }
}

TEST_P(Guest, LoadsAndStoresOfEveryWidth) {
  for (u32 i = 0; i < 32; i++) host(kBuf)[i] = u8(0x10 + i);
  memset(host(kBuf + 0x100), 0xEE, 32);
  u32 t0 = 0x14131211, t1 = 0x15141312, t2 = 0x16151413;
  u32 t3 = (0x19u << 24) | (0x18u << 16) | 0xFFFF, t4 = 0xFFFF0000u | (0x1Bu << 8) | 0x1A;
  EXPECT_EQ(call("asm_unaligned", {kBuf, kBuf + 0x100}), ((t0 + t1 + t2) ^ t3) ^ t4);
  const u8 want[16] = {0xEE, 0x11, 0x12, 0x13, 0x14, 0xEE, 0xEE, 0xEE, 0x13, 0x14, 0x15, 0xEE, 0xEE, 0x13, 0x14, 0x15};
  EXPECT_EQ(memcmp(host(kBuf + 0x100), want, 16), 0);

  const u8 src[12] = {0x80, 0xF0, 0x01, 0x80, 0xFE, 0xFF, 0, 0, 0x78, 0x56, 0x34, 0x12};
  memcpy(host(kBuf), src, 12);
  memset(host(kBuf + 0x100), 0, 32);
  call("asm_loads", {kBuf, kBuf + 0x100});
  const u32 words[] = {0xFFFFFF80u, 0xF0, 0xFFFF8001u, 0xFFFE};
  for (int i = 0; i < 4; i++) EXPECT_EQ(peek(kBuf + 0x100 + 4 * i), words[i]) << i;
  EXPECT_EQ(host(kBuf + 0x110)[0], 0x78);
  EXPECT_EQ(peek(kBuf + 0x110) >> 16, 0x5678u);
  EXPECT_EQ(peek(kBuf + 0x114), 0x12345678u);
  EXPECT_EQ(peek(kBuf + 0x118), 0x12345679u);
  EXPECT_EQ(peek(kBuf + 0x11C), 1u);
  EXPECT_EQ(ctx.gpr[0], 0u);
}

TEST_P(Guest, FloatRoundingModesAndComparisons) {
  struct Case {
    float v;
    s32 mode[4];  // nearest, toward zero, up, down
  } cases[] = {{2.5f, {2, 2, 3, 2}},    {-2.5f, {-2, -2, -2, -3}},   {3.5f, {4, 3, 4, 3}},
               {-0.4f, {0, 0, 0, -1}},  {210.0f, {210, 210, 210, 210}}, {1e10f, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
               {-1e10f, {s32(0x80000000u), s32(0x80000000u), s32(0x80000000u), s32(0x80000000u)}},
               {NAN, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    ctx.gen[2] = 0x01000003;  // caller's rounding mode and flags survive the routine
    call("asm_fpu_modes", {fbits(c.v), kBuf});
    for (int m = 0; m < 4; m++) {
      EXPECT_EQ(s32(peek(kBuf + 4 * m)), c.mode[m]) << "control-word mode " << m;
      EXPECT_EQ(s32(peek(kBuf + 16 + 4 * m)), c.mode[m]) << "fixed form " << m;
    }
    EXPECT_EQ(ctx.gen[2], 0x01000003u);
  }
  struct Cmp {
    float a, b;
    u32 bits;
  } cmps[] = {{1, 2, 14}, {2, 1, 24}, {3, 3, 29}, {NAN, 1, 0}};
  for (const Cmp& c : cmps) {
    float r = -std::fabs(c.a) + c.a * c.b;
    r = r - c.a / c.b;
    u32 t = std::isnan(r) ? 0x7FFFFFFFu : u32(s32(r));
    EXPECT_EQ(call("asm_fpu_cmp", {fbits(c.a), fbits(c.b)}), c.bits | (t << 8)) << c.a << " " << c.b;
  }
}

TEST_P(Guest, VectorLoadsStoresAndBranches) {
  const u32 src[12] = {0xA0, 0xA1, 0, 0, 0xB0, 0xB1, 0xB2, 0xB3, 0xC0, 0xC1, 0xC2, 0xC3};
  memcpy(host(kBuf), src, sizeof src);
  call("asm_vfpu_ls", {kBuf, kBuf + 0x100});
  auto vreg = [&](int r) {
    u32 v;
    memcpy(&v, &ctx.vfpu[r], 4);
    return v;
  };
  EXPECT_EQ(vreg(0), 0xA0u);
  EXPECT_EQ(vreg(0x65), 0xA1u);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(vreg(k * 32 + 8), 0xB0u + k) << "column quad lane " << k;
    EXPECT_EQ(vreg(12 + k), 0xC0u + k) << "row quad lane " << k;
    EXPECT_EQ(peek(kBuf + 0x100 + 4 * k), 0xB0u + k);
    EXPECT_EQ(peek(kBuf + 0x110 + 4 * k), 0xC0u + k);
  }
  EXPECT_EQ(peek(kBuf + 0x120), 0xA1u);
  EXPECT_EQ(peek(kBuf + 0x124), 0xA0u);
  EXPECT_EQ(g_log.vfpu_words, std::vector<u32>{0x60000000u});

  for (u32 i = 0; i < 8; i++) poke(kBuf + 0x200 + 4 * i, 0xD0 + i);
  for (u32 i = 0; i < 8; i++) poke(kBuf + 0x300 + 4 * i, 0xEE);
  call("asm_vfpu_unaligned", {kBuf + 0x204, kBuf + 0x304});
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(vreg(k * 32 + 12), 0xD1u + k) << k;
    EXPECT_EQ(peek(kBuf + 0x304 + 4 * k), 0xD1u + k) << k;
  }
  EXPECT_EQ(peek(kBuf + 0x300), 0xEEu);
  EXPECT_EQ(peek(kBuf + 0x314), 0xEEu);

  for (u32 cc : {0x00u, 0x01u, 0x02u, 0x10u, 0x20u, 0x3Fu}) {
    ctx.vfpu_ctrl[3] = cc;
    u32 want = (cc & 1 ? 0 : 1) | (cc & 2 ? 2 : 0) | (cc & 0x20 ? 4 : 8) | (cc & 0x10 ? 0 : 16);
    EXPECT_EQ(call("asm_vfpu_branch"), want) << cc;
  }
}

// Worked by hand. Sorting (3, NaN, -0, -inf), where min(a, b) is b only when
// b < a and max(a, b) only when b > a, so a NaN or an equal pair gives a.
// Colours 0xAABBGGRR keep the top bits of each channel, R from bit 0.
TEST_P(Guest, VectorSortStepsAndColourPacking) {
  const u32 kNaN = 0x7FC00000, kNegZero = 0x80000000, kInf = 0x7F800000, kNegInf = 0xFF800000;
  const u32 in[12] = {fbits(3.0f), kNaN,       kNegZero,    kNegInf,  // to sort
                      0xFF804020,  0x7F0FF0A5, kNegZero,    kNaN,     // colours
                      fbits(10.0f), fbits(11.0f), fbits(12.0f), fbits(13.0f)};
  memcpy(host(kBuf), in, sizeof in);
  g_vfpu = vfpu_exec;
  call("asm_vfpu_sort_pack", {kBuf, kBuf + 0x100});
  const u32 three = fbits(3.0f);
  const u32 want[32] = {
      three, three, kNegInf, kNegZero,  // vsrt1: min xy, max xy, min zw, max zw
      kNegInf, kNaN, kNaN, three,       // vsrt2: min xw, min yz, max yz, max xw
      three, three, kNegZero, kNegInf,  // vsrt3: max xy, min xy, max zw, min zw
      three, kNaN, kNaN, kNegInf,       // vsrt4: max xw, max yz, min yz, min xw
      // vsrt1 of (inf, -0, NaN, 3): -0 clamped to +0, lane 2 masked
      0, kInf, fbits(12.0f), kNaN,
      0x70FAF842, 0x7C008000, 0, 0,  // vt4444: F842, 70FA; 8000, 7C00
      0x07D4C104, 0x60008000, 0, 0,  // vt5551: C104, 07D4; 8000, 6000
      0x0F948204, 0xC0000000, 0, 0,  // vt5650: 8204, 0F94; 0000, C000
  };
  for (int i = 0; i < 32; i++) EXPECT_EQ(peek(kBuf + 0x100 + 4 * i), want[i]) << "word " << i;
  EXPECT_EQ(g_log.vfpu_words.size(), 13u);
}

TEST_P(Guest, CallsThroughImportsPointersAndTables) {
  std::string opened;
  g_handlers["sceIoOpen"] = [&](CpuContext* c) {
    opened = reinterpret_cast<const char*>(host(c->gpr[R_A0]));
    c->gpr[R_V0] = c->gpr[R_A1] + 100;
  };
  EXPECT_EQ(call("call_import", {7}), 108u);
  EXPECT_EQ(opened, "disc0:/x.bin");

  g_handlers["sceKernelCreateThread"] = [&](CpuContext* c) {
    CpuContext t = *c;
    t.gpr[R_A0] = 5;
    t.gpr[R_A1] = 7;
    t.gpr[R_SP] = kStack - 0x10000;
    psp_call(&t, c->gpr[R_A1]);  // the thread entry was handed over as a code address
    c->gpr[R_V0] = t.gpr[R_V0] * 1000 + c->gpr[R_A2];
  };
  EXPECT_EQ(call("make_thread", {0x20}), 22000u + 0x20);

  EXPECT_EQ(call("call_pointer", {0, 21}), 43u);
  EXPECT_EQ(call("call_pointer", {1, 9}), 82u);
  EXPECT_EQ(call("call_pointer", {2, 1}), 0u);
  u32 square = call("pick_op", {1});
  EXPECT_EQ(call("tail_pointer", {square, 12}), 144u);
  EXPECT_EQ(call("main"), 42u);
  if (mod->desc.base == 0x08804000) {
    poke(kSharedVar, 1234);
    EXPECT_EQ(call("read_shared"), 1239u);  // the imported variable was patched by its relocation list
  }
}

TEST_P(Guest, ModuleTables) {
  const ModuleDesc& d = mod->desc;
  EXPECT_EQ(d.entry, addr("_start"));
  EXPECT_EQ(d.gp, addr("_gp"));
  EXPECT_EQ(d.textsz, syms().at("__text_end"));
  for (u32 i = 1; i < d.nfns; i++) EXPECT_LT(d.fns[i - 1].addr, d.fns[i].addr);
  std::set<u32> fns;
  for (u32 i = 0; i < d.nfns; i++) fns.insert(d.fns[i].addr);
  for (const char* f : {"_start", "main", "arith_mix", "recurse_fib", "asm_jump_table", "jt_2", "asm_vfpu_branch",
                        "asm_mid_half"})
    EXPECT_TRUE(fns.count(addr(f))) << f;
  ASSERT_EQ(d.nimports, 2u);
  EXPECT_EQ(d.imports[0].stub, addr("sceIoOpen"));
  EXPECT_STREQ(d.imports[0].name, "sceIoOpen");
  EXPECT_STREQ(d.imports[0].lib, "IoFileMgrForUser");
  EXPECT_EQ(d.imports[1].nid, 0x446D8DE6u);
  EXPECT_STREQ(d.imports[1].name, "sceKernelCreateThread");
  EXPECT_FALSE(fns.count(d.imports[0].stub));  // stubs are reached through psp_call only
  std::map<std::string, u32> exports;
  for (u32 i = 0; i < d.nexports; i++) {
    ASSERT_TRUE(d.exports[i].name && *d.exports[i].name);
    exports[d.exports[i].name] = d.exports[i].addr;
  }
  EXPECT_EQ(exports.at("module_start"), addr("main"));
  EXPECT_EQ(exports.at("module_info"), addr("module_info"));
  EXPECT_EQ(exports.at("GuestTests_7E570002"), addr("loop_sum"));
}

INSTANTIATE_TEST_SUITE_P(Bases, Guest, ::testing::Values(0, 1));

TEST(Translation, TwoRunsGiveIdenticalFiles) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(kGame + "/prog/gen")) {
    std::string name = e.path().filename().string();
    EXPECT_EQ(read_file(e.path().string()), read_file(kGame + "/prog2/gen/" + name)) << name;
    files++;
  }
  EXPECT_EQ(files, 3);  // two bases and the module list
  EXPECT_EQ(read_text(kGame + "/prog/gen/modulos.tsv"),
            "BOOT\tSYSDIR/BOOT.BIN\nBOOT_08A00000\tSYSDIR/BOOT.BIN\n");
}

}  // namespace
