// The generated-code header: record layouts identical to the runtime's, f2i_
// with nothing but the math names, and the order of the entry instrumentation.
#include <gtest/gtest.h>

#include <libtcc.h>

#include <cstddef>
#include <cstring>

#include "guest_harness.h"

namespace {

TEST(PspRt, LayoutsMatchTheRuntime) {
  // OFF is a hand-written offsetof, since the source is compiled with -nostdinc.
  const char* src =
      "#include \"psp_rt.h\"\n"
      "#define OFF(t, f) ((unsigned long)&((t *)0)->f)\n"
      "unsigned long layout[] = {sizeof(CpuContext), OFF(CpuContext, gen), OFF(CpuContext, fpr),\n"
      "  OFF(CpuContext, vfpu), OFF(CpuContext, vfpu_ctrl), OFF(CpuContext, mem),\n"
      "  sizeof(FnEntry), OFF(FnEntry, fn), sizeof(ImportEntry), OFF(ImportEntry, nid), OFF(ImportEntry, lib),\n"
      "  OFF(ImportEntry, name), sizeof(ExportEntry), OFF(ExportEntry, addr), OFF(ExportEntry, name)};\n";
  std::string err;
  TCCState* s = compile_c(src, {}, &err);
  ASSERT_TRUE(s) << err;
  // The array is read straight from the compiled state and compared entry by entry with the host's
  // sizeof and offsetof.
  const unsigned long* got = static_cast<unsigned long*>(symbol(s, "layout"));
  const unsigned long want[] = {sizeof(CpuContext), offsetof(CpuContext, gen), offsetof(CpuContext, fpr),
                                offsetof(CpuContext, vfpu), offsetof(CpuContext, vfpu_ctrl),
                                offsetof(CpuContext, mem), sizeof(FnEntry), offsetof(FnEntry, fn),
                                sizeof(ImportEntry), offsetof(ImportEntry, nid), offsetof(ImportEntry, lib),
                                offsetof(ImportEntry, name), sizeof(ExportEntry), offsetof(ExportEntry, addr),
                                offsetof(ExportEntry, name)};
  for (size_t i = 0; i < sizeof want / sizeof want[0]; i++) EXPECT_EQ(got[i], want[i]) << i;
  tcc_delete(s);
}

TEST(PspRt, FloatToIntNeedsOnlyTheMathNames) {
  const char* src =
      "#include \"psp_rt.h\"\n"
      "int selftest(float *v, int n, int *out) { for (int i = 0; i < n; i++) for (int m = 0; m < 4; m++) "
      "out[i * 4 + m] = f2i_(v[i], m); return 0; }\n";
  std::string err;
  // No defines and math_only set, so f2i_ must link against only the math names.
  TCCState* s = compile_c(src, {{}, true}, &err);
  ASSERT_TRUE(s) << err;
  auto selftest = reinterpret_cast<int (*)(float*, int, int*)>(symbol(s, "selftest"));
  float v[6] = {0.5f, 1.5f, 210.0f, -3.2f, 12.75f, 100000.0f};
  int out[24];
  selftest(v, 6, out);
  // The four modes are nearest (ties to even), toward zero, up and down: 0.5 gives 0, 0, 1, 0 and
  // 1.5 gives 2, 1, 2, 1.
  const int want[24] = {0, 0, 1, 0,    2,  1,  2,  1,  210, 210, 210, 210,
                        -3, -3, -3, -4, 13, 12, 13, 12, 100000, 100000, 100000, 100000};
  for (int i = 0; i < 24; i++) EXPECT_EQ(out[i], want[i]) << i;
  int failures = 0;
  // The calls are repeated with second values 355..362, and the toward-zero result of 210 and the
  // nearest result of the second value must stay exact on every one.
  for (int i = 0; i < 200000; i++) {
    float pair[2] = {210.0f, float(355 + (i & 7))};
    int r[8];
    selftest(pair, 2, r);
    failures += r[1] != 210 || r[5] != 355 + (i & 7);
  }
  EXPECT_EQ(failures, 0);
  tcc_delete(s);
}

struct EntryCase {
  std::vector<std::string> defines;
  bool hook_set;
  int hook_result;
  std::vector<std::string> order;  // instrumentation calls in order
  u32 v0;
};

TEST(PspRt, EntryInstrumentationOrder) {
  // The probe sets v0 to 7 after PSP_ENTER, so v0 stays 0 when a hook returning 1 ends the body
  // early.
  const char* src = "#include \"psp_rt.h\"\nvoid probe(CpuContext *c) { PSP_ENTER(0x08804100u) GPR(2) = 7; }\n";
  std::vector<u8> mem(0x100);
  // Without defines, only an active hook is called. A hook result of 1 ends the entry after the
  // hook, so ftrace and the assignment to v0 never run.
  const EntryCase cases[] = {
      {{}, false, 0, {}, 7},
      {{"PSP_TRACE", "PSP_WATCH", "HM_FTRACE"}, false, 0,
       {"trace 1", "watch 08804100 00000001 00000002 i=1", "ftrace 08804100"}, 7},
      {{"PSP_TRACE", "PSP_WATCH", "HM_FTRACE"}, true, 0,
       {"trace 1", "watch 08804100 00000001 00000002 i=1", "hook 08804100", "ftrace 08804100"}, 7},
      {{"PSP_TRACE", "HM_FTRACE"}, true, 1, {"trace 1", "hook 08804100"}, 0},
      {{}, true, 1, {"hook 08804100"}, 0},
  };
  for (const EntryCase& ec : cases) {
    std::string err;
    TCCState* s = compile_c(src, {ec.defines, false}, &err);
    ASSERT_TRUE(s) << err;
    auto probe = reinterpret_cast<void (*)(CpuContext*)>(symbol(s, "probe"));
    CpuContext ctx{};
    ctx.mem = guest_space();
    // The watched word holds 2 while g_watch_val expects 1, so the watch line reports 00000001
    // then 00000002.
    u32 watched = 0x08800000, two = 2;
    memcpy(ctx.mem + watched, &two, 4);
    g_watch = watched;
    g_watch_val = 1;
    g_trace_i = 0;
    g_trace[0] = 0;
    // Static because one megabyte is too large for the stack.
    static u8 bitmap[0x100000];
    memset(bitmap, 0, sizeof bitmap);
    g_hookbm = ec.hook_set ? bitmap : nullptr;  // never read while no hook is active
    g_hook_any = ec.hook_set;
    // One bit per 4-byte word, eight words per byte: 0x08804100 gives byte 0x40208, bit 0.
    bitmap[(0x08804100u >> 5) & 0xFFFFF] = u8(1u << ((0x08804100u >> 2) & 7));
    g_log = RuntimeLog();
    g_hook = [&](CpuContext*, u32) { return ec.hook_result; };
    bool traced = false;
    probe(&ctx);
    std::vector<std::string> order;
    // The trace is read from g_trace rather than from the log, so "trace 1" is placed first by
    // construction.
    if (g_trace_i == 1 && g_trace[0] == 0x08804100u) traced = true;
    if (traced) order.push_back("trace 1");
    for (const std::string& o : g_log.order) order.push_back(o);
    EXPECT_EQ(order, ec.order);
    EXPECT_EQ(ctx.gpr[2], ec.v0);
    // Clears the hook globals so later cases and tests run with no hook active.
    g_hook_any = 0;
    g_hookbm = nullptr;
    tcc_delete(s);
  }
}

}  // namespace
