// The small system services and the stubs of libraries not provided, through
// the registry as the game reaches them: results, what lands in guest memory,
// and what must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "../runtime/fake_guest.h"
#include "hle/kernel.h"
#include "hle/kernel_sched.h"
#include "hle/misc.h"
#include "host/input.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"
#include "support/capture_stderr.h"

namespace {

constexpr u32 kBuf = 0x08900000;
constexpr u8 kFill = 0xCC;

class SmallServices : public testing::Test {
 protected:
  void SetUp() override {
    use_fake_guest_memory();
    memset(guest_ptr(kBuf), kFill, 0x400);
    set_virtual_time(0);
  }
};

// Calls the registered function with a0..a2 and returns v0.
u32 call(const char* name, std::initializer_list<u32> args = {}) {
  // Looks the name up in the registry; on a miss the test records the failure and gets 0xDEADDEAD
  // back, so the case can go on without calling through a null function.
  GuestFn fn = hle_lookup(name);
  EXPECT_NE(fn, nullptr) << name;
  if (fn == nullptr) return 0xDEADDEAD;
  CpuContext ctx;
  context_init(&ctx);
  int i = 0;
  // The arguments go into consecutive registers starting at a0, in the order given.
  for (u32 a : args) ctx.gpr[R_A0 + i++] = a;
  // v0 is preset to 0xDEADDEAD, so a function that never writes its result shows that value
  // instead of passing as 0.
  ctx.gpr[R_V0] = 0xDEADDEAD;
  fn(&ctx);
  return ctx.gpr[R_V0];
}

// True only if every byte in the range still holds kFill, the value SetUp spreads over the first
// 0x400 bytes of kBuf.
bool untouched(u32 addr, u32 len) {
  for (u32 i = 0; i < len; ++i)
    if (*guest_ptr(addr + i) != kFill) return false;
  return true;
}

TEST_F(SmallServices, FixedAnswers) {
  struct Case {
    const char* name;
    u32 result;
  };
  const Case cases[] = {
      {"sceKernelStdin", 0},
      {"sceKernelStdout", 1},
      {"sceKernelStderr", 2},
      {"sceKernelDcacheWritebackAll", 0},
      {"sceKernelDcacheWritebackInvalidateAll", 0},
      {"sceKernelIcacheInvalidateRange", 0},
      {"sceKernelGetGPI", 0},
      {"sceUmdGetDriveStat", 0x32},
      {"sceUmdCheckMedium", 1},
      {"sceUmdActivate", 0},
      {"sceUmdWaitDriveStat", 0},
      {"sceUmdWaitDriveStatCB", 0},
      {"sceUmdCancelWaitDriveStat", 0},
      {"sceUmdRegisterUMDCallBack", 0},
      {"sceUmdUnRegisterUMDCallBack", 0},
      {"sceUmdReplaceProhibit", 0},
      {"sceUmdReplacePermit", 0},
      {"sceCtrlSetSamplingMode", 0},
      {"sceUtilityLoadModule", 0},
      {"sceUtilityUnloadModule", 0},
      {"sceUtilityLoadAvModule", 0},
      {"sceUtilityUnloadAvModule", 0},
      {"sceUtilityLoadNetModule", 0},
      {"sceUtilityUnloadNetModule", 0},
      {"sceUtilityLoadUsbModule", 0},
      {"sceUtilityUnloadUsbModule", 0},
      {"sceImposeSetLanguageMode", 0},
      {"sceImposeSetUMDPopup", 0},
      {"scePowerRegisterCallback", 0},
      {"sceFontClose", 0},
      {"sceFontDoneLib", 0},
      {"__sceSasGetOutputmode", 0},
      {"sceUsbStart", 0},
      {"sceUsbStop", 0},
      {"sceUsbActivate", 0},
      {"sceUsbDeactivate", 0},
      {"sceNetFreeThreadinfo", 0},
      {"sceJpegInitMJpeg", 0},
      {"sceJpegFinishMJpeg", 0},
      {"sceJpegCreateMJpeg", 0},
      {"sceJpegDeleteMJpeg", 0},
  };
  // Every call gets kBuf in all three argument registers, so a stub that wrote through any of them
  // would break the untouched check that follows.
  for (const Case& k : cases) EXPECT_EQ(call(k.name, {kBuf, kBuf, kBuf}), k.result) << k.name;
  EXPECT_TRUE(untouched(kBuf, 0x40));
}

TEST_F(SmallServices, LibcClocksFollowVirtualTimeNotTheHost) {
  set_virtual_time(2500000);
  // At 2.5 s of virtual time the clock reads the base 1700000000 plus the two whole seconds; the
  // half second is dropped. A non-null pointer also receives the same value.
  EXPECT_EQ(call("sceKernelLibcTime", {0}), 1700000002u);
  EXPECT_EQ(call("sceKernelLibcTime", {kBuf}), 1700000002u);
  EXPECT_EQ(guest_read32(kBuf), 1700000002u);

  EXPECT_EQ(call("sceKernelLibcGettimeofday", {kBuf + 16, 0}), 0u);
  EXPECT_EQ(guest_read32(kBuf + 16), 1700000002u);
  // The microsecond word holds the remaining 500000 of the 2500000 µs.
  EXPECT_EQ(guest_read32(kBuf + 20), 500000u);
  // A null time record still returns 0.
  EXPECT_EQ(call("sceKernelLibcGettimeofday", {0, 0}), 0u);

  set_virtual_time(0x123456789ull);
  // The result is the low 32 bits of the virtual microseconds: 0x123456789 becomes 0x23456789.
  EXPECT_EQ(call("sceKernelLibcClock"), 0x23456789u);
  // Reading the clock does not move it.
  EXPECT_EQ(virtual_time_us(), 0x123456789ull);
}

TEST_F(SmallServices, PrintfLogsTheFormatAsIs) {
  const char text[] = "vida %d";
  guest_write(kBuf, text, sizeof text);
  testing::internal::CaptureStderr();
  // The second argument is not substituted: the log line keeps "%d" exactly as the guest wrote it.
  EXPECT_EQ(call("sceKernelPrintf", {kBuf, 7}), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[PSP printf] vida %d\n");
}

TEST_F(SmallServices, DiscInfoWritesOnlyTheTypeWord) {
  EXPECT_EQ(call("sceUmdGetDiscInfo", {kBuf}), 0u);
  // Only the word at offset 4 is written; bytes 0 to 3 and 8 to 15 keep the fill, and a null
  // pointer still returns 0.
  EXPECT_EQ(guest_read32(kBuf + 4), 0x10u);
  EXPECT_TRUE(untouched(kBuf, 4));
  EXPECT_TRUE(untouched(kBuf + 8, 8));
  EXPECT_EQ(call("sceUmdGetDiscInfo", {0}), 0u);
}

TEST_F(SmallServices, ControllerRecordsCarryOneSample) {
  set_virtual_time(0x100000123ull);
  g_buttons = 0x4001;  // CROSS and SELECT held, the stick pushed up
  g_analog_y = 40;
  for (const char* name : {"sceCtrlReadBufferPositive", "sceCtrlPeekBufferPositive"}) {
    memset(guest_ptr(kBuf), kFill, 0x100);
    // Both calls return the asked count and write that many 16-byte records, each stamped with the
    // low 32 bits of the virtual time (0x100000123 gives 0x123).
    EXPECT_EQ(call(name, {kBuf, 3}), 3u) << name;
    for (u32 i = 0; i < 3; ++i) {
      const u32 rec = kBuf + 16 * i;
      EXPECT_EQ(guest_read32(rec), 0x123u);
      EXPECT_EQ(guest_read32(rec + 4), 0x4001u);
      EXPECT_EQ(*guest_ptr(rec + 8), 0x80) << "the horizontal position is always centred";
      EXPECT_EQ(*guest_ptr(rec + 9), 40);
      // Bytes 10 to 15 of each record are zeroed, not left at the fill.
      for (u32 b = 10; b < 16; ++b) EXPECT_EQ(*guest_ptr(rec + b), 0) << b;
    }
    // The fourth record's bytes stay untouched, so nothing is written past the count.
    EXPECT_TRUE(untouched(kBuf + 48, 16));
  }
  // Count 0 still writes one record.
  memset(guest_ptr(kBuf), kFill, 0x100);
  // A count of 0 is answered as 1 and fills exactly one record.
  EXPECT_EQ(call("sceCtrlReadBufferPositive", {kBuf, 0}), 1u);
  EXPECT_EQ(guest_read32(kBuf), 0x123u);
  EXPECT_TRUE(untouched(kBuf + 16, 16));
  g_buttons = 0;
  g_analog_y = 128;
}

TEST_F(SmallServices, ControllerCountIsCappedAtTheSampleBuffer) {
  // Counts above the cap, even 0xFFFFFFFF, return kCtrlMaxRecords; 64 is returned as asked.
  EXPECT_EQ(ctrl_fill_records(kBuf, 0xFFFFFFFF), kCtrlMaxRecords);
  EXPECT_EQ(ctrl_fill_records(kBuf, 65), kCtrlMaxRecords);
  EXPECT_EQ(ctrl_fill_records(kBuf, 64), 64u);
}

TEST_F(SmallServices, SystemParamStringByLength) {
  struct Case {
    u32 length;
    std::string bytes;  // what the buffer holds afterwards
  };
  // A length of n copies at most n-1 characters and ends them with a zero: 3 gives "Pl\0", 6 gives
  // "Playe\0". Length 0 writes the whole name with its zero, and 16 pads with zeros up to the full
  // length.
  const Case cases[] = {
      {3, std::string("Pl\0", 3)},
      {0, std::string("Player\0", 7)},
      {16, std::string("Player") + std::string(10, '\0')},
      {1, std::string("\0", 1)},
      {6, std::string("Playe\0", 6)},
  };
  for (const Case& k : cases) {
    memset(guest_ptr(kBuf), kFill, 0x40);
    EXPECT_EQ(call("sceUtilityGetSystemParamString", {1, kBuf, k.length}), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kBuf)), k.bytes.size()), k.bytes) << k.length;
    // The eight bytes after the expected ones must still hold the fill, so nothing is written
    // beyond the length.
    EXPECT_TRUE(untouched(kBuf + static_cast<u32>(k.bytes.size()), 8)) << k.length;
  }
  // A null buffer is accepted and still returns 0.
  EXPECT_EQ(call("sceUtilityGetSystemParamString", {1, 0, 16}), 0u);
  // A length past the end of main memory stops there: the last byte becomes the zero.
  const u32 tail = kRamStart + kRamSize - 4;
  // The buffer starts four bytes before the end of main memory, so the huge length is cut to those
  // four bytes: three characters and the zero.
  EXPECT_EQ(call("sceUtilityGetSystemParamString", {1, tail, 0xFFFFFFF0u}), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(tail)), 4), std::string("Pla\0", 4));
}

TEST_F(SmallServices, OpenPsidIsFixed) {
  EXPECT_EQ(call("sceOpenPSIDGetOpenPSID", {kBuf}), 0u);
  const u8 expected[16] = {0x10, 0x02, 0, 0, 'H', 'M', 'V', 'A', 'N', 'T', 'R', 0, 0, 0, 0, 0x01};
  // The sixteen bytes must match exactly, and the four bytes after them must keep the fill.
  EXPECT_EQ(memcmp(guest_ptr(kBuf), expected, 16), 0);
  EXPECT_TRUE(untouched(kBuf + 16, 4));
  EXPECT_EQ(call("sceOpenPSIDGetOpenPSID", {0}), 0u);
}

TEST_F(SmallServices, DmaCopyMovesOverlapsAndCopiesNothingForLengthZero) {
  for (const char* name : {"sceDmacMemcpy", "sceDmacTryMemcpy"}) {
    for (u32 i = 0; i < 16; ++i) *guest_ptr(kBuf + i) = static_cast<u8>(i);
    // Destination kBuf+4 overlaps source kBuf; the result matches a copy through a temporary, so
    // bytes 0 to 7 land at 4 to 11 without repeating themselves.
    EXPECT_EQ(call(name, {kBuf + 4, kBuf, 8}), 0u) << name;  // forward overlap
    const u8 forward[16] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(guest_ptr(kBuf), forward, 16), 0) << name;

    for (u32 i = 0; i < 16; ++i) *guest_ptr(kBuf + i) = static_cast<u8>(i);
    // The reverse overlap, source above destination, moves bytes 4 to 11 down to 0 to 7.
    EXPECT_EQ(call(name, {kBuf, kBuf + 4, 8}), 0u);  // backward overlap
    const u8 backward[16] = {4, 5, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(memcmp(guest_ptr(kBuf), backward, 16), 0) << name;

    // Length 0 writes nothing at the destination.
    EXPECT_EQ(call(name, {kBuf + 32, kBuf, 0}), 0u);
    EXPECT_TRUE(untouched(kBuf + 32, 16));

    // A length past the end of memory copies only what lies inside both windows.
    const u32 tail = kRamStart + kRamSize - 8;
    for (u32 i = 0; i < 16; ++i) *guest_ptr(kBuf + i) = static_cast<u8>(0xA0 + i);
    // The destination lies 8 bytes before the end of memory, so only 8 of the 0x80000000 bytes are
    // copied, and the log reports that count.
    const std::string log = capture_stderr([&] { EXPECT_EQ(call(name, {tail, kBuf, 0x80000000u}), 0u); });
    const u8 copied[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    EXPECT_EQ(memcmp(guest_ptr(tail), copied, 8), 0) << name;
    EXPECT_NE(log.find("passa do fim da memoria (copiados 8)"), std::string::npos) << log;
    // Source 0x100 lies in no memory window, so nothing is copied and kBuf's first byte keeps
    // 0xA0.
    capture_stderr([&] { EXPECT_EQ(call(name, {kBuf, 0x00000100u, 64}), 0u) << "nothing lies outside every window"; });
    EXPECT_EQ(*guest_ptr(kBuf), 0xA0) << name;
  }
}

TEST_F(SmallServices, NetStatisticsZeroWhatIsGiven) {
  EXPECT_EQ(call("sceNetGetMallocStat", {kBuf}), 0u);
  // Three words are zeroed; the fourth keeps the fill.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(guest_read32(kBuf + 4 * i), 0u);
  EXPECT_TRUE(untouched(kBuf + 12, 4));
  EXPECT_EQ(call("sceNetGetMallocStat", {0}), 0u);

  memset(guest_ptr(kBuf), kFill, 0x40);
  // Each of the two pointers receives a zero word, and either one may be null.
  EXPECT_EQ(call("sceNetGetDropRate", {kBuf, 0}), 0u);
  EXPECT_EQ(guest_read32(kBuf), 0u);
  EXPECT_EQ(call("sceNetGetDropRate", {0, kBuf + 8}), 0u);
  EXPECT_EQ(guest_read32(kBuf + 8), 0u);
  EXPECT_TRUE(untouched(kBuf + 4, 4));
  EXPECT_TRUE(untouched(kBuf + 12, 4));
}

TEST_F(SmallServices, MjpegCallsShareOneLogCounterOfTwenty) {
  const std::string line_decode =
      "[HLE] sceJpeg: DecodeMJpegYCbCr ainda nao implementado (Hallowmere 3); imagem ignorada\n";
  const std::string line_info = "[HLE] sceJpeg: GetOutputInfo ainda nao implementado (Hallowmere 3); imagem ignorada\n";
  testing::internal::CaptureStderr();
  // Both functions return 0x80650020 and draw on one shared counter: ten calls to each use up all
  // twenty log lines.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(call("sceJpegDecodeMJpegYCbCr", {kBuf}), 0x80650020u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(call("sceJpegGetOutputInfo", {kBuf}), 0x80650020u);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += line_decode;
  for (int i = 0; i < 10; ++i) expected += line_info;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

  // The 21st call logs nothing, still answers the error and leaves the image.
  testing::internal::CaptureStderr();
  // Once the counter is spent, both calls still return the error but log nothing.
  EXPECT_EQ(call("sceJpegDecodeMJpegYCbCr", {kBuf}), 0x80650020u);
  EXPECT_EQ(call("sceJpegGetOutputInfo", {kBuf}), 0x80650020u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Neither function writes to the image buffer.
  EXPECT_TRUE(untouched(kBuf, 0x40));
}

}  // namespace
