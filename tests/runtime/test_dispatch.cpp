// Call dispatch: registry, module tables, psp_call's resolution order and its
// cache, network answers, fatal exits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fake_guest.h"
#include "host/frame_step.h"
#include "host/window_state.h"
#include "runtime/coro.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/fatal.h"
#include "runtime/hle_args.h"
#include "support/text_count.h"

namespace {

// Sets one environment variable on either platform. setenv is called with overwrite 1, so a value
// the process already had is replaced.
void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// The dispatch switches are read once: set them before any test runs.
const bool g_env_ready = [] {
  // The trace range spans 0x08804000 up to 0x08805000. kFnA lies inside it and kFnC (0x0880C000)
  // outside, which is why the cache test expects exactly three call-trace lines from six calls.
  set_env("HM_CALL_TRACE", "8804000-8805000");
  set_env("HLE_TRACE", "1");
  // Names guest word 0x08900100, the word handler_watch writes, so the watch test gets its change
  // report.
  set_env("WATCH_ADDR", "8900100");
  // A threshold of 1 ms sits far below the 30 ms the slow handlers sleep, so timer resolution
  // cannot hide the slow report.
  set_env("HM_SYSCALL_SLOW_MS", "1");
  // Guest memory must exist before any handler or test reads or writes guest addresses.
  use_fake_guest_memory();
  return true;
}();

// Carries the exit code out of the fatal path as an exception, so a test can see an exit without
// the test process ending.
struct ExitCalled {
  int code;
};
// Installed as g_exit_observer. Throwing here unwinds back into expect_exit, running any
// destructors in between.
void throw_on_exit(int code) { throw ExitCalled{code}; }

// Runs body, which must end in exit_with; gives the code and what stderr got.
std::pair<int, std::string> expect_exit(const std::function<void()>& body) {
  g_exit_observer = throw_on_exit;
  testing::internal::CaptureStderr();
  // Stays -1 when body returns without reaching the exit path, so the caller's code check then
  // fails.
  int code = -1;
  try {
    body();
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  // Cleared again so a later fatal path outside expect_exit is not turned into an uncaught
  // exception.
  g_exit_observer = nullptr;
  return {code, testing::internal::GetCapturedStderr()};
}

std::string captured_stderr(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// Registered first under the same name as handler_new, so the registry test can see that the later
// registration replaces it.
void handler_old(CpuContext* c) { ret(c, 1); }
// Returns a0 + a1. With a0 = 40 and a1 = 2 the result is 42, printed in the trace as 0000002a.
void handler_new(CpuContext* c) { ret(c, a0(c) + a1(c)); }
// Changes the watched word to 5 while a system function runs, so the report can name that
// function.
void handler_watch(CpuContext* c) {
  guest_write32(0x08900100, 5);
  ret(c, 0);
}
void handler_slow(CpuContext* c) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ret(c, 0);
}
// Presents a frame after the same 30 ms sleep as handler_slow. The slow test expects no perf line
// for it, so a present during the call keeps it from being reported as slow.
void handler_slow_across_vblank(CpuContext* c) {
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  display_present();
  ret(c, 0);
}

void register_test_functions() {
  hle_register("sceTestAdd", handler_old);
  hle_register("sceTestAdd", handler_new);
  hle_register("sceTestWatch", handler_watch);
  hle_register("sceTestSlow", handler_slow);
  hle_register("sceTestSlowVblank", handler_slow_across_vblank);
}
// Runs the registration through HM_STARTUP, so the handlers are in the registry without any test
// registering them.
HM_STARTUP(register_test_functions);

constexpr u32 kFnA = 0x08804000, kFnB = 0x08804010, kFnC = 0x0880C000;  // A and C share a cache entry
// Stub addresses are 8 bytes apart and each matches the stub address of one entry in kMainImports.
constexpr u32 kStubAdd = 0x08810000, kStubExported = 0x08810008, kStubNetInfo = 0x08810010,
              kStubNetZero = 0x08810018, kStubNetOther = 0x08810020, kStubMissing = 0x08810028,
              kStubWatch = 0x08810030, kStubSlow = 0x08810038, kStubSlowVblank = 0x08810040,
              kStubNetParse = 0x08810048;
// kNidExported is both imported by MAIN and exported by PROVIDER. kNidUntranslated's export points
// at kProviderNotStart, and kNidEmptyName's export has an empty name.
constexpr u32 kNidExported = 0x11112222, kNidUntranslated = 0x33334444, kNidEmptyName = 0x55556666;
// kProviderNotStart is kProvider + 4, so it is no entry of kProviderFns and no function start.
// kProviderEmpty is a listed function, exported only under an empty name.
constexpr u32 kProvider = 0x09000000, kProviderNotStart = 0x09000004, kProviderEmpty = 0x09000010;

const FnEntry kMainFns[] = {{kFnA, fake_fn<kFnA>}, {kFnB, fake_fn<kFnB>}, {kFnC, fake_fn<kFnC>}};
// Each import gives stub address, NID, module and function name. sceTestAdd has NID 0x1 and is
// still reached through its registered handler name.
const ImportEntry kMainImports[] = {
    {kStubAdd, 0x1, "SysTest", "sceTestAdd"},
    {kStubExported, kNidExported, "OtherModule", "otherExported"},
    {kStubNetInfo, 0x0C622081, "sceNetApctl", "sceNetApctlGetInfo"},
    {kStubNetZero, 0x39AF39A6, "sceNetInet", "sceNetInetInit"},
    {kStubNetOther, 0x12345678, "sceHttp", "sceHttpInit"},
    {kStubMissing, 0x9ABCDEF0, "sceFoo", "sceFooBar"},
    {kStubWatch, 0x2, "SysTest", "sceTestWatch"},
    {kStubSlow, 0x3, "SysTest", "sceTestSlow"},
    {kStubSlowVblank, 0x4, "SysTest", "sceTestSlowVblank"},
    {kStubNetParse, 0x568518C9, "sceParseUri", "sceUriParse"},
};
// The function count 3 and import count 10 must match the arrays above. The trailing null table
// and zero mean MAIN exports nothing.
const ModuleDesc kMain = {"MAIN", "USRDIR/main.prx", 0x08804000, 0, 0x10000, 0, 0, 0, 0,
                          kMainFns, 3, kMainImports, 10, nullptr, 0};

const FnEntry kProviderFns[] = {{kProvider, fake_fn<kProvider>}, {kProviderEmpty, fake_fn<kProviderEmpty>}};
const ExportEntry kProviderExports[] = {
    {kNidEmptyName, kProviderEmpty, ""},
    {kNidExported, kProvider, "otherExported"},
    {kNidUntranslated, kProviderNotStart, "notAFunction"},
};
// PROVIDER has two functions and three exports but no imports. Only otherExported has both a
// non-empty name and a target that is a function start.
const ModuleDesc kProviderModule = {"PROVIDER", "USRDIR/other.prx", 0x09000000, 0, 0x100, 0, 0, 0, 0,
                                    kProviderFns, 2, nullptr, 0, kProviderExports, 3};

// Main module and provider registered for the duration of one test.
struct Modules : testing::Test {
  CpuContext ctx{};
  void SetUp() override {
    // Rebuilt for every test, so registers left by one test do not reach the next.
    context_init(&ctx);
    module_register(&kMain);
    module_register(&kProviderModule);
    // g_ran collects the fake bodies that ran. Clearing it lets each test compare the whole
    // sequence.
    g_ran.clear();
  }
  void TearDown() override {
    module_unregister(&kMain);
    module_unregister(&kProviderModule);
  }
  u32 call(u32 addr) {
    // Seeds V0 with 0xDEAD so a path that never writes a result is told apart from a result of 0.
    ctx.gpr[R_V0] = 0xDEAD;
    psp_call(&ctx, addr);
    return ctx.gpr[R_V0];
  }
};

TEST(Registry, LastRegistrationWinsAndLookupMissesUnknownNames) {
  // The prefix "sceTestAd" misses, so lookup needs the whole name. A null name gives null rather
  // than failing.
  EXPECT_EQ(hle_lookup("sceTestAdd"), handler_new);
  EXPECT_EQ(hle_lookup("sceTestAd"), nullptr);
  EXPECT_EQ(hle_lookup(nullptr), nullptr);
}

TEST(Context, NewContextHasIdentityPrefixesAndMemoryBase) {
  CpuContext c;
  // Filling with 0x5A first proves context_init writes every checked field itself instead of
  // relying on zeroed storage.
  memset(&c, 0x5A, sizeof c);
  context_init(&c);
  EXPECT_EQ(c.gpr[R_V0], 0u);
  EXPECT_EQ(c.vfpu_ctrl[VFPU_SPFX], 0xE4u);
  EXPECT_EQ(c.vfpu_ctrl[VFPU_TPFX], 0xE4u);
  EXPECT_EQ(c.vfpu_ctrl[VFPU_DPFX], 0u);
  EXPECT_EQ(c.mem, g_guest_base);
}

TEST(GuestMemory, TopTwoAddressBitsAreIgnored) {
  // 0x48804000 and 0x88804000 differ from 0x08804000 only in bits 30 and 31, so all three reach
  // the same word. guest_string stops at its length limit (3 gives "abc") and gives an empty
  // string at address 0.
  guest_write32(0x08804000, 0x11223344);
  EXPECT_EQ(guest_read32(0x48804000), 0x11223344u);
  EXPECT_EQ(guest_read32(0x88804000), 0x11223344u);
  const char text[] = "abcdef";
  guest_write(0x88900200, text, sizeof text);
  EXPECT_EQ(guest_string(0x08900200, 64), "abcdef");
  EXPECT_EQ(guest_string(0x08900200, 3), "abc");
  EXPECT_EQ(guest_string(0, 64), "");
}

TEST_F(Modules, SystemFunctionIsBoundByImportNameWithItsArguments) {
  ctx.gpr[R_A0] = 40;
  ctx.gpr[R_A1] = 2;
  // Arguments show in hex as 00000028 and 00000002, and the result 42 as 0000002a.
  std::string err = captured_stderr([&] { EXPECT_EQ(call(kStubAdd), 42u); });
  EXPECT_NE(err.find("[hle] sceTestAdd(00000028, 00000002, "), std::string::npos) << err;
  EXPECT_NE(err.find("[hle]   -> 0000002a\n"), std::string::npos) << err;
  // The first-call line goes to the session log only.
  EXPECT_EQ(err.find("[1a chamada]"), std::string::npos);
}

TEST_F(Modules, TranslatedFunctionsSharingACacheEntryAlwaysReachTheirOwnBody) {
  std::string err = captured_stderr([&] {
    // Three rounds of A then C. If the shared entry handed back the other function, a call would
    // run the wrong body and g_ran would show it.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(call(kFnA), kFnA);
      EXPECT_EQ(call(kFnC), kFnC);
    }
  });
  EXPECT_EQ(g_ran, "body:8804000 body:880c000 body:8804000 body:880c000 body:8804000 body:880c000");
  // The call trace covers cached calls too; kFnC is outside its range.
  EXPECT_EQ(count_of(err, "[call] "), 3) << err;
  EXPECT_NE(err.find(" 08804000("), std::string::npos);
}

TEST_F(Modules, UnregisteredModuleIsNoLongerFoundEvenWhenCached) {
  // The first call puts kFnB in the cache. The call after unregistering must miss anyway, reach
  // the no-function exit, and print RA as 00000000 from the zeroed context.
  EXPECT_EQ(call(kFnB), kFnB);
  module_unregister(&kMain);
  auto [code, err] = expect_exit([&] { call(kFnB); });
  EXPECT_EQ(code, EXIT_NO_FUNCTION);
  EXPECT_NE(err.find("\npsp_call: endereco sem funcao 0x08804010 (ra=00000000)\n"), std::string::npos) << err;
}

TEST_F(Modules, ImportWithoutHandlerRunsTheExportWithTheSameNid) {
  // No handler is registered as otherExported, so the stub runs PROVIDER's export with the same
  // NID. The second call must give the same result on the repeated path.
  EXPECT_EQ(call(kStubExported), kProvider);
  EXPECT_EQ(call(kStubExported), kProvider);
  EXPECT_EQ(g_ran, "body:9000000 body:9000000");
  // Once the exporter is gone the stub is an unimplemented function again.
  module_unregister(&kProviderModule);
  auto [code, err] = expect_exit([&] { call(kStubExported); });
  EXPECT_EQ(code, EXIT_UNIMPLEMENTED_HLE);
  EXPECT_NE(err.find("[HLE] nao implementado: OtherModule::otherExported (nid 11112222)"), std::string::npos) << err;
}

TEST_F(Modules, ExportsWithAnEmptyNameAreNeverFound) {
  u32 addr = 0;
  // kProviderEmpty is a function start in kProviderFns, yet its export is not found because its
  // name is empty.
  EXPECT_FALSE(export_by_nid(kNidEmptyName, &addr));
  EXPECT_TRUE(export_by_nid(kNidExported, &addr));
  EXPECT_EQ(addr, kProvider);
}

TEST_F(Modules, FindTranslatedNeedsTheExactStartOfAFunction) {
  // Only the exact start address matches: 4 bytes into kFnB misses, and 0x08800000 is no listed
  // function start.
  EXPECT_EQ(find_translated(kFnB), fake_fn<kFnB>);
  EXPECT_EQ(find_translated(kFnB + 4), nullptr);
  EXPECT_EQ(find_translated(0x08800000), nullptr);
  EXPECT_TRUE(module_is_registered("MAIN"));
  // Module names match whole: "MAI" misses and null gives false.
  EXPECT_FALSE(module_is_registered("MAI"));
  EXPECT_FALSE(module_is_registered(nullptr));
}

TEST_F(Modules, NetworkFunctionsAnswerWithoutANetwork) {
  // With a0 = 0 the info call still answers 0. With a pointer it writes 2 into the word there and
  // 0x0100 into the halfword 4 bytes on, overwriting the 0xFFFFFFFF placed first.
  ctx.gpr[R_A0] = 0;
  EXPECT_EQ(call(kStubNetInfo), 0u);
  guest_write32(0x08900000, 0xFFFFFFFF);
  ctx.gpr[R_A0] = 0x08900000;
  EXPECT_EQ(call(kStubNetInfo), 0u);
  EXPECT_EQ(guest_read32(0x08900000), 2u);
  EXPECT_EQ(guest_read16(0x08900004), 0x0100u);

  std::string err = captured_stderr([&] {
    // 45 calls print 40 lines and 25 calls print 20, so the log stops while the answers go on: 0
    // for the init call, kErrNetUnsupported for the unsupported library.
    for (int i = 0; i < 45; ++i) EXPECT_EQ(call(kStubNetZero), 0u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(call(kStubNetOther), kErrNetUnsupported);
  });
  EXPECT_EQ(count_of(err, "[rede] sceNetInet::sceNetInetInit -> 0 (sem rede)\n"), 40);
  EXPECT_EQ(count_of(err, "[rede] sceHttp::sceHttpInit sem suporte: devolvendo erro\n"), 20);
  // The URI parser belongs to the network libraries too: an error, never the end of the program.
  EXPECT_EQ(call(kStubNetParse), kErrNetUnsupported);
}

TEST_F(Modules, WatchedWordChangeIsReportedWithTheFunctionName) {
  // Stores 0 first so the report shows a known old value, 00000000 -> 00000005.
  guest_write32(0x08900100, 0);
  std::string err = captured_stderr([&] { call(kStubWatch); });
  EXPECT_NE(err.find("[watch] 08900100 mudou 00000000 -> 00000005 em sceTestWatch\n"), std::string::npos) << err;
}

TEST_F(Modules, SlowSystemFunctionIsReportedUnlessAVerticalBlankPassed) {
  // Only the text before the duration is matched, since the measured time varies from run to run.
  std::string slow = captured_stderr([&] { call(kStubSlow); });
  EXPECT_NE(slow.find(": sceTestSlow levou "), std::string::npos) << slow;
  std::string vblank = captured_stderr([&] { call(kStubSlowVblank); });
  EXPECT_EQ(vblank.find("[perf]"), std::string::npos) << vblank;
}

TEST_F(Modules, SnapshotRestoresModuleTablesAndHookState) {
  g_hook_addr = 0x1234;
  g_orig_resume = 7;
  // Taken while MAIN is registered and the hook globals are set. The restore must bring back both
  // after they are changed.
  auto snap = runtime_snapshot();
  module_unregister(&kMain);
  g_hook_addr = 0;
  g_orig_resume = -1;
  runtime_restore(*snap);
  EXPECT_EQ(call(kFnA), kFnA);
  // a0 and a1 are zero from context_init, so handler_new returns 0 here.
  EXPECT_EQ(call(kStubAdd), 0u);
  EXPECT_EQ(g_hook_addr, 0x1234u);
  EXPECT_EQ(g_orig_resume, 7);
  // Reset so later tests start with no hook address or resume value.
  g_hook_addr = 0;
  g_orig_resume = -1;
}

// A snapshot taken before a module was loaded: after the restore its functions
// are gone from the cache and the resolved map too, not only from the tables.
TEST_F(Modules, RestoreForgetsFunctionsOfModulesTheSnapshotLacks) {
  module_unregister(&kProviderModule);
  auto snap = runtime_snapshot();
  module_register(&kProviderModule);
  // Calling the provider's own function address fills the cache before the restore.
  EXPECT_EQ(call(kProvider), kProvider);  // now cached and resolved
  runtime_restore(*snap);
  auto [code, err] = expect_exit([&] { call(kProvider); });
  // Code 2 is the same exit the fatal table expects for an address with no function.
  EXPECT_EQ(code, 2) << err;
  // Registered again so TearDown unregisters it as in every other test.
  module_register(&kProviderModule);
}

struct FatalCase {
  const char* what;
  std::function<void(CpuContext*)> run;
  int code;  // written as numbers: what scripts and launchers see of the end
  const char* message;
};

TEST_F(Modules, EveryFatalPathPrintsItsMessageAndEndsWithItsCode) {
  const FatalCase cases[] = {
      {"address with no function", [](CpuContext* c) { c->gpr[R_RA] = 0x08804abc; psp_call(c, 0x09100000); },
       2, "\npsp_call: endereco sem funcao 0x09100000 (ra=08804abc)\n"},
      {"export that is no function start",
       [](CpuContext* c) {
         // Declared static so the import table and module outlive this call of the lambda.
         static const ImportEntry imp[] = {{0x08810100, kNidUntranslated, "OtherModule", "notAFunction"}};
         static const ModuleDesc m = {"IMP", "x", 0x08810100, 0, 4, 0, 0, 0, 0, nullptr, 0, imp, 1, nullptr, 0};
         module_register(&m);
         // The destructor unregisters IMP even though psp_call leaves the lambda through the
         // thrown ExitCalled, so IMP does not stay registered for later cases.
         struct Unreg {
           ~Unreg() { module_unregister(&m); }
         } unreg;
         psp_call(c, 0x08810100);
       },
       2,
       "\nexport OtherModule::33334444 aponta para 0x09000004, que nao e inicio de funcao recompilada\n"},
      {"syscall", [](CpuContext* c) { psp_syscall(c, 0x08804100, 0x2015); }, 3,
       "syscall 0x2015 em 0x08804100\n"},
      {"break", [](CpuContext* c) { psp_break(c, 0x08804104); }, 4, "break em 0x08804104\n"},
      {"untranslated instruction", [](CpuContext* c) { psp_unimpl(c, 0x08804108, 0x7C000000); },
       5, "\ninstrucao nao implementada 0x7c000000 em 0x08804108\n"},
      {"system function nobody provides",
       [](CpuContext* c) {
         // The comma operator sets all four arguments and RA in one statement, and each value
         // shows in the message.
         c->gpr[R_A0] = 1, c->gpr[R_A1] = 2, c->gpr[R_A2] = 3, c->gpr[R_A3] = 4, c->gpr[R_RA] = 5;
         psp_call(c, kStubMissing);
       },
       6,
       "\n[HLE] nao implementado: sceFoo::sceFooBar (nid 9abcdef0) a0=00000001 a1=00000002 a2=00000003 "
       "a3=00000004 ra=00000005\n"},
  };
  for (const FatalCase& c : cases) {
    // A fresh context per case, so registers set by one case's lambda do not leak into the next.
    CpuContext local{};
    context_init(&local);
    auto [code, err] = expect_exit([&] { c.run(&local); });
    EXPECT_EQ(code, c.code) << c.what;
    // The whole stderr text is compared, so any extra output on a fatal path fails the case.
    EXPECT_EQ(err, c.message) << c.what;
  }
}

TEST(Coroutines, StackSizeFromTheEnvironmentIsAtLeast256KiB) {
  const struct {
    const char* value;
    u64 bytes;
  } cases[] = {{nullptr, 4 << 20}, {"100", 256 << 10}, {"-5", 256 << 10}, {"0", 256 << 10},
               {"8192", 8 << 20}, {"abc", 256 << 10}};
  // Values count KiB: "8192" gives 8 MiB and unset gives 4 MiB. "100" is raised to the 256 KiB
  // floor, and "-5", "0" and "abc" also give that floor.
  for (const auto& c : cases) EXPECT_EQ(coro_stack_size_from(c.value), c.bytes) << (c.value ? c.value : "unset");
}

TEST(ServiceStubs, FrameCounterAdvancesOncePerPresent) {
  u64 before = current_frame();
  // Each present adds exactly one frame.
  display_present();
  EXPECT_EQ(current_frame(), before + 1);
}

}  // namespace
