// The file functions on a small disc image and on the ms0 folder in the test's
// working folder: devices per function, descriptor numbers, reads, seeks and
// writes by descriptor kind, asynchronous results, directories, status, folder
// operations, hostile names, names outside ASCII and the save-state pair.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "audio/mpeg_hd.h"
#include "disc/disc.h"
#include "hle/io.h"
#include "hle_test_util.h"
#include "savedata_request.h"
#include "runtime/error_words.h"
#include "support/capture_stderr.h"
#include "support/host_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBoot = "disc0:/PSP_GAME/SYSDIR/BOOT.BIN";
constexpr const char* kBig = "disc0:/PSP_GAME/USRDIR/BIG.BIN";  // 5000 bytes, byte p is '0' + p % 10
// Guest address where the collect functions store a 64-bit result, low word first.
constexpr u32 kResult64 = 0x08B50000;

// Fake guest memory is installed and the test disc image mounted once, before any test; each
// fixture asserts the result instead of retrying.
const bool g_ready = [] {
  use_fake_guest_memory();
  return iso_open(HM_TESTDATA_DIR "/hle_files.iso", false);
}();

// Mode 0777 is passed as the third argument on every open.
u32 io_open(const std::string& path, u32 flags) { return hle("sceIoOpen", {gstr(path), flags, 0777}); }
u32 io_read(u32 fd, u32 buf, u32 len) { return hle("sceIoRead", {fd, buf, len}); }
u32 io_close(u32 fd) { return hle("sceIoClose", {fd}); }
// The 64-bit offset goes in as two words after a zero word, and hle stores the second result word
// in high. For -1 both halves are 0xFFFFFFFF, so the joined value is -1 again, and a 32-bit error
// code comes back sign-extended.
int64_t io_lseek(u32 fd, int64_t off, u32 whence) {
  u32 high = 0;
  u32 low = hle("sceIoLseek", {fd, 0, static_cast<u32>(off), static_cast<u32>(static_cast<uint64_t>(off) >> 32), whence},
                &high);
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}
// The bytes are first copied to kBufB, so they must fit in the guest memory there.
u32 io_write(u32 fd, const std::string& bytes) {
  memcpy(guest_ptr(kBufB), bytes.data(), bytes.size());
  return hle("sceIoWrite", {fd, kBufB, static_cast<u32>(bytes.size())});
}
// Wait, wait-with-callbacks or poll; the collected 64-bit result in *out.
u32 io_collect(const char* fn, u32 fd, int64_t* out = nullptr) {
  // Both halves are preset to 0xDEADBEEF, so a collect that stores nothing leaves a value no test
  // expects.
  guest_write32(kResult64, 0xDEADBEEF);
  guest_write32(kResult64 + 4, 0xDEADBEEF);
  u32 r = hle(fn, {fd, kResult64});
  if (out) *out = static_cast<int64_t>(guest_read32(kResult64) | (static_cast<uint64_t>(guest_read32(kResult64 + 4)) << 32));
  return r;
}

// Expected content of BIG.BIN from offset from; e.g. digits(4990, 10) is "0123456789".
std::string digits(size_t from, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + (from + i) % 10));
  return s;
}


// Snapshot of the host tree outside ms0, compared before and after the tests that try to reach it.
std::set<std::string> outside_state() { return tree_outside("ms0"); }

class Io : public testing::Test {
 protected:
  // Every test starts with empty ms0 and outside folders and with victim files in the working
  // folder and in outside/. The guest directory is reset to disc0:/, so relative paths resolve on
  // the disc whatever an earlier test left behind.
  void SetUp() override {
    ASSERT_TRUE(g_ready);
    fs::remove_all("ms0");
    fs::remove_all("outside");
    fs::create_directories("ms0");
    write_host_file("victim.txt", "victim");
    write_host_file("outside/victim.txt", "outside victim");
    hle("sceIoChdir", {gstr("disc0:/")});
  }
};

// Runs first: the failure log is capped per process.
TEST_F(Io, OnlyTheFirst30FailedOpensAreLogged) {
  // Forty distinct missing paths are opened. Only 30 lines may carry the failure text, the first
  // naming path, flags and error code, and no line may name SUCH30 or later.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(io_open("disc0:/NO/SUCH" + std::to_string(i), 1), kErrIoNotFound);
  std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t p = log.find("[io] ERRO ao abrir"); p != std::string::npos; p = log.find("[io] ERRO ao abrir", p + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 30u);
  EXPECT_NE(log.find("[io] ERRO ao abrir 'disc0:/NO/SUCH0' (flags 1) -> 80010002\n"), std::string::npos);
  EXPECT_EQ(log.find("SUCH30"), std::string::npos);
  // Failed opens use no number; the first one handed out is 3, past the console's 0, 1 and 2.
  const u32 first = io_open(kBoot, 1);
  EXPECT_EQ(first, 3u);
  io_close(first);
}

TEST_F(Io, DiscPathSpellingsOpenTheSameFile) {
  // Covers an upper-case device with backslashes, a lower-case path on the disc, a path relative
  // to disc0:/, the device names "disc:" and "umd:", a doubled slash, and "umd1:" with no slash.
  for (const char* path : {kBoot, "DISC0:\\PSP_GAME\\SYSDIR\\BOOT.BIN", "umd0:/psp_game/sysdir/boot.bin",
                           "PSP_GAME/SYSDIR/BOOT.BIN", "disc:/PSP_GAME/SYSDIR/BOOT.BIN", "umd:/PSP_GAME//SYSDIR/BOOT.BIN",
                           "umd1:PSP_GAME/SYSDIR/BOOT.BIN"}) {
    u32 fd = io_open(path, 1);
    ASSERT_LT(fd, 0x80000000u) << path;
    // BOOT.BIN holds four bytes, so a 100-byte read returns 4.
    EXPECT_EQ(io_read(fd, kBufA, 100), 4u) << path;
    EXPECT_EQ(gbytes(kBufA, 4), "boot");
    EXPECT_EQ(io_close(fd), 0u);
  }
}

// "fatms", "host0" and "ms0" all reach the ms0 folder for opening files. The other names fail with
// not found, and the disc names do so only because the image has no x.
TEST_F(Io, DeviceAcceptanceOfOpen) {
  write_host_file("ms0/x", "host x");
  const std::pair<const char*, bool> cases[] = {
      {"fatms:/x", true}, {"host0:/x", true}, {"ms0:/x", true},     {"fatms0:/x", false},
      {"ms:/x", false},   {"flash0:/x", false}, {"disc:/x", false}, {"umd:/x", false},
  };
  for (const auto& [path, opens] : cases) {
    u32 fd = io_open(path, 1);
    if (!opens) {
      EXPECT_EQ(fd, kErrIoNotFound) << path;
      continue;
    }
    ASSERT_LT(fd, 0x80000000u) << path;
    EXPECT_EQ(io_read(fd, kBufA, 100), 6u);
    EXPECT_EQ(gbytes(kBufA, 6), "host x");
    io_close(fd);
  }
}

TEST_F(Io, WriteAccessToDiscFilesRefused) {
  // A read-write open and a create-truncate open of a disc file both fail with the permission
  // error.
  EXPECT_EQ(io_open(kBoot, 0x0003), kErrIoNoPermission);
  EXPECT_EQ(io_open(kBoot, 0x0602), kErrIoNoPermission);
  u32 fd = io_open(kBoot, 0x0001);
  EXPECT_LT(fd, 0x80000000u);
  // A read-only disc descriptor refuses writes with the bad-descriptor code, not with a count of
  // zero.
  EXPECT_EQ(io_write(fd, "x"), kErrIoBadFd);
  io_close(fd);
}

// File and directory opens share one counter.
TEST_F(Io, DescriptorsCountUpAndAreNeverReused) {
  u32 a = io_open(kBoot, 1);
  EXPECT_GE(a, 3u);
  u32 b = io_open(kBig, 1);
  EXPECT_EQ(b, a + 1);
  u32 d = hle("sceIoDopen", {gstr("disc0:/PSP_GAME")});
  EXPECT_EQ(d, b + 1);
  EXPECT_EQ(io_open("disc0:/missing", 1), kErrIoNotFound);
  EXPECT_EQ(io_open(kBoot, 3), kErrIoNoPermission);
  EXPECT_EQ(hle("sceIoDopen", {gstr("disc0:/missing")}), kErrIoNotFound);
  EXPECT_EQ(io_close(a), 0u);
  u32 e = io_open(kBoot, 1);
  EXPECT_EQ(e, d + 1);  // failures used none, and a's number is not handed out again
  EXPECT_EQ(io_close(a), kErrIoBadFd);
  for (u32 fd : {b, d, e}) EXPECT_EQ(io_close(fd), 0u);
  EXPECT_EQ(hle("sceIoDclose", {d}), kErrIoBadFd);
}

TEST_F(Io, DiscFileReadAndSeek) {
  u32 fd = io_open(kBig, 1);
  EXPECT_EQ(io_read(fd, kBufA, 4096), 4096u);
  EXPECT_EQ(gbytes(kBufA, 4096), digits(0, 4096));
  EXPECT_EQ(io_read(fd, kBufA, 4096), 904u);
  EXPECT_EQ(gbytes(kBufA, 904), digits(4096, 904));
  EXPECT_EQ(io_read(fd, kBufA, 4096), 0u);

  // A seek past the end succeeds and the next read returns 0.
  EXPECT_EQ(io_lseek(fd, 10000, 0), 10000);
  EXPECT_EQ(io_read(fd, kBufA, 10), 0u);
  // A seek to a negative position returns -1 and leaves the position as it was, here still 10000.
  EXPECT_EQ(io_lseek(fd, -1, 0), -1);
  EXPECT_EQ(io_lseek(fd, 0, 1), 10000);
  EXPECT_EQ(io_lseek(fd, -10, 2), 4990);
  // From 4990, -5000 would give -10, so the call returns -1 and the read that follows still gets
  // the last 10 bytes.
  EXPECT_EQ(io_lseek(fd, -5000, 1), -1);
  EXPECT_EQ(io_read(fd, kBufA, 100), 10u);
  EXPECT_EQ(gbytes(kBufA, 10), digits(4990, 10));
  // After that read the position is 5000, and -7 from the current position gives 4993.
  EXPECT_EQ(hle("sceIoLseek32", {fd, static_cast<u32>(-7), 1}), 4993u);
  EXPECT_EQ(hle("sceIoLseek32", {fd, 3, 0}), 3u);
  EXPECT_EQ(io_read(fd, kBufA, 4), 4u);
  EXPECT_EQ(gbytes(kBufA, 4), "3456");
  io_close(fd);
}

// "sce_lbn0x<lba>_size0x<n>" opens a sector range directly, without a name lookup. Reads stop at
// the given size, so asking 5000 bytes yields 2048.
TEST_F(Io, SectorPathReadsWithoutLookup) {
  uint32_t lba = 0, size = 0;
  bool is_dir = false;
  ASSERT_EQ(disc_lookup("PSP_GAME/USRDIR/BIG.BIN", &lba, &size, &is_dir), 0);
  char path[64];
  snprintf(path, sizeof path, "disc0:/sce_lbn0x%x_size0x800", lba);
  u32 fd = io_open(path, 1);
  EXPECT_EQ(io_read(fd, kBufA, 5000), 2048u);
  EXPECT_EQ(gbytes(kBufA, 2048), digits(0, 2048));
  io_close(fd);
}

// A missing file of the fmagic family opens the fallback background, whose content in this image
// is "BG0". A name outside the family, with nine characters after "fmagic", is not found.
TEST_F(Io, MissingDuelBackgroundReadsAsBackground0000) {
  u32 fd = io_open("disc0:/PSP_GAME/USRDIR/duel/bg/fmagic0123.ehp", 1);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_EQ(io_read(fd, kBufA, 16), 3u);
  EXPECT_EQ(gbytes(kBufA, 3), "BG0");
  io_close(fd);
  EXPECT_EQ(io_open("disc0:/PSP_GAME/USRDIR/duel/bg/fmagic12345.ehp", 1), kErrIoNotFound);
}

TEST_F(Io, RawSectors) {
  // "umd0:" with no path opens the whole disc as raw sectors of 2048 bytes; positions and counts
  // are in sectors.
  u32 fd = io_open("umd0:", 0x0603);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_EQ(io_lseek(fd, 10, 0), 10);
  EXPECT_EQ(io_lseek(fd, 6, 2), 16);  // every non-zero whence counts from the current sector
  EXPECT_EQ(io_read(fd, kBufA, 2), 2u);
  // Sector 16 holds the ISO 9660 volume descriptor, whose identifier "CD001" starts at byte 1.
  EXPECT_EQ(gbytes(kBufA + 1, 5), "CD001");
  EXPECT_EQ(io_lseek(fd, 0, 1), 18);
  // Byte counts of 2^32 and more: as many sectors as the buffer's memory holds.
  const u32 room = (kRamStart + kRamSize - kBufA) / 2048;
  for (u32 sectors : {0x200000u, 0x200001u, 0xFFFFFFFFu}) {
    EXPECT_EQ(io_lseek(fd, 16, 0), 16);
    memset(guest_ptr(kBufA), 0xCC, 4096);
    EXPECT_EQ(io_read(fd, kBufA, sectors), room) << std::hex << sectors;
    EXPECT_EQ(gbytes(kBufA + 1, 5), "CD001");
    EXPECT_EQ(io_lseek(fd, 0, 1), 16 + room);
  }
  io_close(fd);
}

TEST_F(Io, HostOpenFlags) {
  write_host_file("ms0/old.bin", "old contents");
  u32 fd = io_open("ms0:/old.bin", 0x0602);  // create + truncate
  EXPECT_EQ(io_write(fd, "new"), 3u);
  io_close(fd);
  EXPECT_EQ(read_host_file("ms0/old.bin"), "new");

  // Opening a missing file for writing without the create flag fails and creates nothing.
  EXPECT_EQ(io_open("ms0:/missing.bin", 0x0002), kErrIoNotFound);
  EXPECT_FALSE(fs::exists("ms0/missing.bin"));
  // 0x0202 creates the missing file.
  fd = io_open("ms0:/made.bin", 0x0202);
  ASSERT_LT(fd, 0x80000000u);
  io_close(fd);
  EXPECT_TRUE(fs::exists("ms0/made.bin"));

  fd = io_open("ms0:/old.bin", 0x0002);  // write without truncate keeps the rest
  EXPECT_EQ(io_write(fd, "N"), 1u);
  io_close(fd);
  EXPECT_EQ(read_host_file("ms0/old.bin"), "New");

  fd = io_open("ms0:/old.bin", 0x0001);  // read-only: writes deliver nothing
  EXPECT_EQ(io_write(fd, "zzz"), 0u);
  io_close(fd);
  EXPECT_EQ(read_host_file("ms0/old.bin"), "New");
  EXPECT_EQ(io_open("ms0:/nofolder/new.bin", 0x0602), kErrIoNotFound);  // parents are not created
}

// Reads and writes alternate on one stream; each must see the other's effect.
TEST_F(Io, ReadWriteSwitchesOnOneStream) {
  u32 fd = io_open("ms0:/rw.bin", 0x0602);
  EXPECT_EQ(io_write(fd, "hello world"), 11u);
  EXPECT_EQ(io_lseek(fd, 0, 0), 0);
  EXPECT_EQ(io_read(fd, kBufA, 2), 2u);
  EXPECT_EQ(gbytes(kBufA, 2), "he");
  EXPECT_EQ(io_write(fd, "XY"), 2u);  // lands at 2
  EXPECT_EQ(io_read(fd, kBufA, 3), 3u);
  EXPECT_EQ(gbytes(kBufA, 3), "o w");
  EXPECT_EQ(io_write(fd, "!"), 1u);
  // 2 bytes read, 2 written, 3 read and 1 written put the position at 8.
  EXPECT_EQ(io_lseek(fd, 0, 1), 8);
  io_close(fd);
  EXPECT_EQ(read_host_file("ms0/rw.bin"), "heXYo w!rld");
}

// Host positions above 4 GiB keep all 64 bits; an end-relative seek counts from the real size, 10,
// so -3 gives 7.
TEST_F(Io, HostSeekKeeps64BitPositions) {
  write_host_file("ms0/s.bin", "0123456789");
  u32 fd = io_open("ms0:/s.bin", 1);
  EXPECT_EQ(io_lseek(fd, 0x100000005ll, 0), 0x100000005ll);
  EXPECT_EQ(io_lseek(fd, 1, 1), 0x100000006ll);
  EXPECT_EQ(io_lseek(fd, -3, 2), 7);
  EXPECT_EQ(io_read(fd, kBufA, 10), 3u);
  EXPECT_EQ(gbytes(kBufA, 3), "789");
  EXPECT_EQ(io_read(fd, kBufA, 10), 0u);
  EXPECT_EQ(hle("sceIoLseek32", {fd, 2, 0}), 2u);
  io_close(fd);
}

TEST_F(Io, WritesToTheLogAndBadDescriptors) {
  testing::internal::CaptureStderr();
  // Descriptors 1 and 2 write to stderr at once and return the byte count.
  EXPECT_EQ(io_write(1, "hello, log!\n"), 12u);
  EXPECT_EQ(io_write(2, "second\n"), 7u);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hello, log!\nsecond\n"), std::string::npos);
  memcpy(guest_ptr(kBufB), "abc", 3);
  // Asynchronous writes to the console descriptors are refused.
  EXPECT_EQ(hle("sceIoWriteAsync", {1, kBufB, 3}), kErrIoBadFd);
  EXPECT_EQ(hle("sceIoWriteAsync", {2, kBufB, 3}), kErrIoBadFd);
  for (u32 fd : {0u, 999u}) {
    EXPECT_EQ(io_write(fd, "x"), kErrIoBadFd);
    EXPECT_EQ(io_read(fd, kBufA, 1), kErrIoBadFd);
    // The 64-bit seek returns the 32-bit error code sign-extended, so its high word is all ones.
    EXPECT_EQ(io_lseek(fd, 0, 0), static_cast<int64_t>(static_cast<int32_t>(kErrIoBadFd)));
    EXPECT_EQ(hle("sceIoLseek32", {fd, 0, 0}), kErrIoBadFd);
    EXPECT_EQ(io_close(fd), kErrIoBadFd);
  }
}

// Polling before any request gives the no-result code. The read is done by the time ReadAsync
// returns, since the buffer is filled before any collect, and its result can be collected only
// once.
TEST_F(Io, AsyncReadCompletesAtOnceAndIsCollectedOnce) {
  u32 fd = io_open(kBig, 1);
  EXPECT_EQ(io_collect("sceIoPollAsync", fd), kErrIoNoAsyncResult);
  EXPECT_EQ(hle("sceIoReadAsync", {fd, kBufA, 4096}), 0u);
  EXPECT_EQ(gbytes(kBufA, 10), digits(0, 10));
  int64_t got = 0;
  EXPECT_EQ(io_collect("sceIoPollAsync", fd, &got), 0u);
  EXPECT_EQ(got, 4096);
  EXPECT_EQ(io_collect("sceIoPollAsync", fd), kErrIoNoAsyncResult);
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd), kErrIoNoAsyncResult);

  // A newer request replaces an uncollected result.
  EXPECT_EQ(hle("sceIoReadAsync", {fd, kBufA, 4096}), 0u);
  // Same argument layout as io_lseek: offset low word 100, high word 0, whence 0.
  EXPECT_EQ(hle("sceIoLseekAsync", {fd, 0, 100, 0, 0}), 0u);
  EXPECT_EQ(io_collect("sceIoWaitAsyncCB", fd, &got), 0u);
  EXPECT_EQ(got, 100);
  // From 100, -1000 would be negative, so the collected result is -1.
  EXPECT_EQ(hle("sceIoLseek32Async", {fd, static_cast<u32>(-1000), 1}), 0u);
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd, &got), 0u);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(hle("sceIoIoctlAsync", {fd}), 0u);
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd, &got), 0u);
  EXPECT_EQ(got, 0);
  io_close(fd);

  // Once the descriptor is closed, every asynchronous function answers with the bad-descriptor
  // code.
  for (const char* fn : {"sceIoWaitAsync", "sceIoWaitAsyncCB", "sceIoPollAsync"}) {
    EXPECT_EQ(io_collect(fn, fd), kErrIoBadFd) << fn;
  }
  EXPECT_EQ(hle("sceIoReadAsync", {fd, kBufA, 1}), kErrIoBadFd);
  EXPECT_EQ(hle("sceIoLseekAsync", {fd, 0, 0, 0, 0}), kErrIoBadFd);
  EXPECT_EQ(hle("sceIoIoctlAsync", {fd}), kErrIoBadFd);
  EXPECT_EQ(hle("sceIoCloseAsync", {fd}), kErrIoBadFd);
}

TEST_F(Io, AsyncOpenWriteAndClose) {
  // An asynchronous open hands out the descriptor at once, and the collected result is that same
  // descriptor.
  u32 fd = hle("sceIoOpenAsync", {gstr("ms0:/async.bin"), 0x0602});
  ASSERT_LT(fd, 0x80000000u);
  int64_t got = 0;
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd, &got), 0u);
  EXPECT_EQ(got, fd);
  // A failing asynchronous open returns its error directly and queues nothing.
  EXPECT_EQ(hle("sceIoOpenAsync", {gstr("ms0:/nofolder/x"), 0x0602}), kErrIoNotFound);

  memcpy(guest_ptr(kBufB), "async!", 6);
  EXPECT_EQ(hle("sceIoWriteAsync", {fd, kBufB, 6}), 0u);
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd, &got), 0u);
  EXPECT_EQ(got, 6);

  EXPECT_EQ(hle("sceIoCloseAsync", {fd}), 0u);
  EXPECT_EQ(read_host_file("ms0/async.bin"), "async!");  // the stream is closed at once
  EXPECT_EQ(io_read(fd, kBufA, 1), kErrIoBadFd);
  EXPECT_EQ(io_write(fd, "x"), kErrIoBadFd);
  EXPECT_EQ(io_lseek(fd, 0, 0), static_cast<int64_t>(static_cast<int32_t>(kErrIoBadFd)));
  // The pending close result can still be collected once, with 0; after that the number is bad for
  // collecting too.
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd, &got), 0u);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(io_collect("sceIoWaitAsync", fd), kErrIoBadFd);

  // A read request on the closing descriptor parks its refusal.
  u32 disc = io_open(kBoot, 1);
  EXPECT_EQ(hle("sceIoCloseAsync", {disc}), 0u);
  EXPECT_EQ(hle("sceIoReadAsync", {disc, kBufA, 4}), 0u);
  EXPECT_EQ(io_collect("sceIoPollAsync", disc, &got), 0u);
  EXPECT_EQ(got, static_cast<int64_t>(static_cast<int32_t>(kErrIoBadFd)));
  EXPECT_EQ(io_close(disc), kErrIoBadFd);  // collecting it ended the close
}

// One listed entry: its name, mode word and 64-bit size.
struct Entry {
  std::string name;
  u32 mode;
  u64 size;
};
// sceIoDread returns 1 per entry; the mode word is at offset 0, the size halves at 8 and 12 and
// the name at 88, as write_dirent_record lays them out. The loop stops after 101 entries so that a
// listing which never ends cannot hang the test.
std::vector<Entry> read_all(u32 fd) {
  std::vector<Entry> out;
  constexpr u32 kEntry = 0x08B60000;
  while (hle("sceIoDread", {fd, kEntry}) == 1) {
    u64 size = guest_read32(kEntry + 8) | (static_cast<u64>(guest_read32(kEntry + 12)) << 32);
    out.push_back({reinterpret_cast<const char*>(guest_ptr(kEntry + 88)), guest_read32(kEntry), size});
    if (out.size() > 100) break;
  }
  return out;
}

// Opening a movie's file on the disc arms the HD replacement of the same name,
// and only that file does: the lookup finds the movie as a file on the disc.
TEST_F(Io, OpeningAMovieFileArmsItsReplacement) {
  const HdMovieSource before = g_hd_movie_source;
  g_hd_movie_source.files = [] { return std::vector<std::wstring>{L"intro.h264"}; };
  u32 fd = io_open(kBig, 1);
  // BIG.BIN has no replacement of its name, so nothing is armed yet.
  EXPECT_FALSE(mpeg_hd_armed());
  io_close(fd);
  fd = io_open("disc0:/PSP_GAME/USRDIR/movie/intro.pmf", 1);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_TRUE(mpeg_hd_armed());
  io_close(fd);
  // Started and stopped at once: nothing stays armed for later tests.
  mpeg_start_hd_decode();
  mpeg_hd_stop();
  g_hd_movie_source = before;
}

// Disc listings start with "." and "..". BIG.BIN lists with the file mode and its size of 5000,
// and the read after the last entry returns 0.
TEST_F(Io, DiscDirectories) {
  u32 fd = hle("sceIoDopen", {gstr("umd0:/PSP_GAME/USRDIR")});
  ASSERT_LT(fd, 0x80000000u);
  std::vector<Entry> entries = read_all(fd);
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  bool saw_big = false;
  for (const Entry& e : entries) {
    if (e.name == "BIG.BIN") {
      saw_big = true;
      EXPECT_EQ(e.mode, 0x21FFu);
      EXPECT_EQ(e.size, 5000u);
    }
  }
  EXPECT_TRUE(saw_big);
  EXPECT_EQ(hle("sceIoDread", {fd, 0x08B60000}), 0u);
  EXPECT_EQ(hle("sceIoDclose", {fd}), 0u);
  EXPECT_EQ(hle("sceIoDread", {fd, 0x08B60000}), kErrIoBadFd);

  // Dopen of a file or of a missing path is not found.
  EXPECT_EQ(hle("sceIoDopen", {gstr(kBoot)}), kErrIoNotFound);
  EXPECT_EQ(hle("sceIoDopen", {gstr("disc0:/NOPE")}), kErrIoNotFound);
  u32 file = io_open(kBoot, 1);
  EXPECT_EQ(hle("sceIoDread", {file, 0x08B60000}), 0u);  // a file reads as an empty directory
  io_close(file);
}

TEST_F(Io, HostDirectoriesAndDevices) {
  write_host_file("ms0/dir/a.bin", "12345");
  fs::create_directories("ms0/dir/sub");
  // Three spellings of one folder, with another device, a trailing slash, a "." segment and a
  // doubled slash, must list the same names.
  for (const char* path : {"ms0:/dir", "fatms:/dir/", "ms0:/./dir//"}) {
    u32 fd = hle("sceIoDopen", {gstr(path)});
    ASSERT_LT(fd, 0x80000000u) << path;
    std::set<std::string> names;
    for (const Entry& e : read_all(fd)) {
      names.insert(e.name);
      if (e.name == "a.bin") {
        EXPECT_EQ(e.size, 5u);
      }
      if (e.name == "sub") {
        EXPECT_EQ(e.mode, 0x11FFu);
      }
    }
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.bin", "sub"})) << path;
    hle("sceIoDclose", {fd});
  }
  // "host0" opens files but is refused for listings.
  EXPECT_EQ(hle("sceIoDopen", {gstr("host0:/dir")}), kErrIoNotFound);
  EXPECT_EQ(hle("sceIoDopen", {gstr("ms0:/nodir")}), kErrIoNotFound);
  EXPECT_EQ(hle("sceIoDopen", {gstr("flash0:/dir")}), kErrIoNotFound);
}

// Names outside ASCII are the game's bytes read as code page 1252: each name
// works through every function, under its host name, and lists back as the same
// bytes. The UTF-8 spelling of a superscript digit is two characters there, no
// device name.
TEST_F(Io, NonAsciiNamesAndNeighboursOfDeviceNames) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"COM10", L"COM10"},
      {"COMX", L"COMX"},
      {"caf\xE9.bin", L"caf\u00E9.bin"},
      {"caf\xC3\xA9.bin", L"caf\u00C3\u00A9.bin"},
      {"COM\xC2\xB9", L"COM\u00C2\u00B9"},
      {"\x80uro", L"\u20ACuro"},
  };
  // For each name the file is created and filled with its own bytes, found under its 1252 host
  // name, stat'ed, listed back as the same bytes, then moved into a new folder and removed. ms0
  // must end empty, so the next case starts from a clean folder.
  for (const auto& [guest, host] : cases) {
    SCOPED_TRACE(guest);
    const std::string path = std::string("ms0:/") + guest;
    const fs::path host_file = fs::path(L"ms0") / host;
    u32 fd = io_open(path, 0x0602);
    ASSERT_LT(fd, 0x80000000u);
    EXPECT_EQ(io_write(fd, guest), strlen(guest));
    io_close(fd);
    EXPECT_EQ(read_host_file(host_file), guest);
    memset(guest_ptr(kRecA), 0xCC, 88);
    EXPECT_EQ(hle("sceIoGetstat", {gstr(path), kRecA}), 0u);
    EXPECT_EQ(guest_read32(kRecA + 8), strlen(guest));
    u32 dir = hle("sceIoDopen", {gstr("ms0:/")});
    std::set<std::string> names;
    for (const Entry& e : read_all(dir)) names.insert(e.name);
    hle("sceIoDclose", {dir});
    EXPECT_EQ(names, (std::set<std::string>{".", "..", guest}));

    EXPECT_EQ(hle("sceIoMkdir", {gstr(path + "d")}), 0u);
    EXPECT_TRUE(fs::is_directory(host_file.wstring() + L"d"));
    EXPECT_EQ(hle("sceIoRename", {gstr(path), gstr(path + "d/" + guest)}), 0u);
    EXPECT_EQ(read_host_file(host_file.wstring() + L"d/" + host), guest);
    EXPECT_EQ(hle("sceIoRemove", {gstr(path + "d/" + guest)}), 0u);
    EXPECT_EQ(hle("sceIoRmdir", {gstr(path + "d")}), 0u);
    EXPECT_TRUE(fs::is_empty("ms0"));
  }
}

// Files and folders that the narrow calls made before keep their names: the
// game's bytes meet them in code page 1252, the ANSI code page of English and
// Western European Windows, and of Wine here.
TEST_F(Io, NamesTheNarrowCallsMadeAreFound) {
  // The check skips unless the ANSI code page is 1252, since the raw bytes handed to the narrow
  // calls would name other characters under any other page.
  fprintf(stderr, "[teste] pagina de codigo ANSI %u\n", GetACP());
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
  // CreateDirectoryA and fopen take the raw 1252 bytes as the name, as the narrow calls did.
  ASSERT_TRUE(CreateDirectoryA("ms0/d\xE9j\xE0", nullptr));
  FILE* f = fopen("ms0/d\xE9j\xE0/caf\xE9.bin", "wb");
  ASSERT_NE(f, nullptr);
  fputs("old", f);
  fclose(f);
  u32 fd = io_open("ms0:/d\xE9j\xE0/caf\xE9.bin", 1);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_EQ(io_read(fd, kBufA, 8), 3u);
  EXPECT_EQ(gbytes(kBufA, 3), "old");
  io_close(fd);
  u32 dir = hle("sceIoDopen", {gstr("ms0:/d\xE9j\xE0")});
  std::set<std::string> names;
  for (const Entry& e : read_all(dir)) names.insert(e.name);
  hle("sceIoDclose", {dir});
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "caf\xE9.bin"}));
}

// The table the host names come from is Windows' own code page 1252.
TEST(GuestHostName, IsWindowsCodePage1252) {
  // Every byte from 1 to 255 is compared with MultiByteToWideChar under code page 1252.
  for (int b = 1; b < 256; b++) {
    const char byte = static_cast<char>(b);
    wchar_t wide = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, 0, &byte, 1, &wide, 1), 1) << b;
    EXPECT_EQ(guest_host_name(std::string(1, byte)), std::wstring(1, wide)) << "byte " << b;
  }
}

TEST_F(Io, Getstat) {
  write_host_file("ms0/x", "1234567");
  struct Case {
    const char* path;
    u32 result, mode;
    u64 size;
  };
  // A disc folder reports the directory mode and 2048 as its size, "host0" is refused for status,
  // and the ms0 root is a directory.
  const Case cases[] = {
      {kBig, 0, 0x21FF, 5000},
      {"umd0:/PSP_GAME/USRDIR", 0, 0x11FF, 2048},
      {"disc0:/PSP_GAME/USRDIR/duel/bg/fmagic0123.ehp", kErrIoNotFound, 0, 0},  // no fallback here
      {"disc0:/missing", kErrIoNotFound, 0, 0},
      {"fatms:/x", 0, 0x21FF, 7},
      {"ms0:/x", 0, 0x21FF, 7},
      {"host0:/x", kErrIoNotFound, 0, 0},
      {"ms0:/", 0, 0x11FF, 0},
      {"ms0:/missing", kErrIoNotFound, 0, 0},
      {"flash0:/x", kErrIoNotFound, 0, 0},
  };
  for (const Case& c : cases) {
    // Preset to 0xCC so a failed call can be shown to write nothing at word 0; the size is checked
    // for files only.
    memset(guest_ptr(kRecA), 0xCC, 88);
    EXPECT_EQ(hle("sceIoGetstat", {gstr(c.path), kRecA}), c.result) << c.path;
    if (c.result != 0) {
      EXPECT_EQ(guest_read32(kRecA), 0xCCCCCCCCu) << c.path;
      continue;
    }
    EXPECT_EQ(guest_read32(kRecA), c.mode) << c.path;
    if (c.mode == 0x21FF) {
      EXPECT_EQ(guest_read32(kRecA + 8), c.size) << c.path;
    }
    EXPECT_EQ(guest_read32(kRecA + 16), 0u);
  }
}

TEST_F(Io, FolderOperationsOnMs0Only) {
  // Mkdir makes no parents and still returns 0 when it makes nothing. An existing folder also
  // gives 0, a non-empty folder is kept by rmdir with 0, and removing a missing file gives 0.
  EXPECT_EQ(hle("sceIoMkdir", {gstr("ms0:/a/b")}), 0u);
  EXPECT_FALSE(fs::exists("ms0/a"));
  EXPECT_EQ(hle("sceIoMkdir", {gstr("ms0:/a")}), 0u);
  EXPECT_EQ(hle("sceIoMkdir", {gstr("ms0:/a/./b/")}), 0u);
  EXPECT_TRUE(fs::is_directory("ms0/a/b"));
  EXPECT_EQ(hle("sceIoMkdir", {gstr("ms0:/a")}), 0u);  // exists: still 0

  write_host_file("ms0/a/f.bin", "f");
  EXPECT_EQ(hle("sceIoRename", {gstr("ms0:/a/f.bin"), gstr("ms0:/a/b/g.bin")}), 0u);
  EXPECT_EQ(read_host_file("ms0/a/b/g.bin"), "f");
  EXPECT_EQ(hle("sceIoRmdir", {gstr("ms0:/a/b")}), 0u);  // not empty: kept, still 0
  EXPECT_TRUE(fs::exists("ms0/a/b"));
  EXPECT_EQ(hle("sceIoRemove", {gstr("ms0:/a/b/g.bin")}), 0u);
  EXPECT_EQ(hle("sceIoRmdir", {gstr("ms0:/a/b")}), 0u);
  EXPECT_FALSE(fs::exists("ms0/a/b"));
  EXPECT_EQ(hle("sceIoRemove", {gstr("ms0:/a/none")}), 0u);

  write_host_file("ms0/keep.bin", "k");
  // Folder operations, removal and renaming in either direction work on ms0 only: even "fatms" and
  // "host0", which open files, get not found, and nothing is touched.
  for (const char* dev : {"fatms:", "host0:", "disc0:", "umd0:", "flash0:"}) {
    std::string p = std::string(dev) + "/keep.bin";
    EXPECT_EQ(hle("sceIoRemove", {gstr(p)}), kErrIoNotFound) << dev;
    EXPECT_EQ(hle("sceIoMkdir", {gstr(std::string(dev) + "/newdir")}), kErrIoNotFound) << dev;
    EXPECT_EQ(hle("sceIoRmdir", {gstr(std::string(dev) + "/a")}), kErrIoNotFound) << dev;
    EXPECT_EQ(hle("sceIoRename", {gstr(p), gstr("ms0:/moved.bin")}), kErrIoNotFound) << dev;
    EXPECT_EQ(hle("sceIoRename", {gstr("ms0:/keep.bin"), gstr(std::string(dev) + "/moved.bin")}), kErrIoNotFound) << dev;
  }
  EXPECT_EQ(read_host_file("ms0/keep.bin"), "k");
  EXPECT_FALSE(fs::exists("ms0/newdir"));
  EXPECT_TRUE(fs::exists("ms0/a"));
}

// Names that would reach outside ms0 or name a device, through every function
// that builds a host path: refused before any file call. The device names are
// also spelled as the host reads the game's bytes (superscript one to three in
// code page 1252); Wine, unlike Windows, keeps those as plain files, so planted
// under them they show a check made on another form than the one opened.
TEST_F(Io, HostileNamesTouchNothingOutside) {
  write_host_file("ms0/inside.bin", "inside");
  write_host_file(fs::path(L"ms0/COM\u00B9"), "planted");
  write_host_file(fs::path(L"ms0/LPT\u00B2.txt"), "planted");
  write_host_file(fs::path(L"ms0/com\u00B3"), "planted");
  write_host_file(fs::path(L"ms0/Lpt\u00B9/inner.bin"), "planted");
  // The absolute path of the victim file in native and in generic form, so that both separators
  // are tried after the device.
  std::string abs_victim = fs::absolute("victim.txt").string();
  std::string abs_generic = fs::absolute("victim.txt").generic_string();
  const std::vector<std::string> hostile = {
      "ms0:/../victim.txt",
      "ms0:../victim.txt",
      "ms0:/..\\victim.txt",
      "ms0:/sub/../../victim.txt",
      "ms0:/./../outside/victim.txt",
      "ms0:/.../victim.txt",
      "ms0:/.. /victim.txt",
      "ms0:" + abs_victim,
      "ms0:/" + abs_generic,
      "ms0:/inside.bin:stream",
      "ms0:/CON",
      "ms0:/sub/nul.txt",
      "ms0:/COM1",
      "ms0:/COM\xB9",
      "ms0:/LPT\xB2.txt",
      "ms0:/com\xB3",
      "ms0:/Lpt\xB9/inner.bin",
      "ms0:/Lpt\xB9 ",
      "fatms:/COM\xB9",
      "host0:/LPT\xB2.txt",
      "fatms:/../victim.txt",
      "host0:/../victim.txt",
      "host0:/" + abs_generic,
  };
  // Taken before the calls: the tree outside ms0 and every entry inside it. Neither may change,
  // and the inside file, the planted file and the absence of stolen.bin are checked after the
  // loop.
  std::set<std::string> before = outside_state();
  const std::set<std::wstring> inside_before = entries_below("ms0");
  // Every path goes through each function that builds a host path, and through rename both as
  // source and as destination.
  for (const std::string& path : hostile) {
    SCOPED_TRACE(path);
    u32 p = gstr(path);
    EXPECT_EQ(hle("sceIoOpen", {p, 0x0001, 0}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoOpen", {p, 0x0602, 0}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoOpenAsync", {p, 0x0202}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoGetstat", {p, kRecA}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoDopen", {p}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoRemove", {p}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoRmdir", {p}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoMkdir", {p}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoRename", {p, gstr("ms0:/stolen.bin")}), kErrIoNotFound);
    EXPECT_EQ(hle("sceIoRename", {gstr("ms0:/inside.bin"), p}), kErrIoNotFound);
  }
  // Folder-only names: parents, a segment of three dots and the planted superscript "Lpt" folder,
  // each refused for listing and for removal.
  for (const char* dir : {"ms0:/..", "ms0:/../outside", "ms0:/sub/../..", "ms0:/...", "fatms:/..", "ms0:/Lpt\xB9"}) {
    EXPECT_EQ(hle("sceIoDopen", {gstr(dir)}), kErrIoNotFound) << dir;
    EXPECT_EQ(hle("sceIoRmdir", {gstr(dir)}), kErrIoNotFound) << dir;
  }
  EXPECT_EQ(hle("sceIoRmdir", {gstr("ms0:/../outside/")}), kErrIoNotFound);
  EXPECT_EQ(outside_state(), before);
  EXPECT_EQ(entries_below("ms0"), inside_before);
  EXPECT_EQ(read_host_file("ms0/inside.bin"), "inside");
  EXPECT_EQ(read_host_file(fs::path(L"ms0/COM\u00B9")), "planted");
  EXPECT_FALSE(fs::exists("ms0/stolen.bin"));
}

// A memory stick whose entries are links, made on the Linux side by the
// ms0_links target: a file link, a folder link on the way, a dangling link, a
// linked save folder and a linked data file in a real save folder. The test runs
// in that tree and writes what the links lead to itself.
class Ms0Links : public testing::Test {
 protected:
  // The tree must already exist. The working folder moves into links and TearDown moves it back,
  // because the other fixtures use relative paths. The link targets and plain entries are written
  // again each time, so a case that changed them cannot affect the next.
  void SetUp() override {
    ASSERT_TRUE(g_ready);
    ASSERT_TRUE(fs::is_directory("links/ms0/PSP/SAVEDATA/GAMEFILESLOT")) << "the ms0_links target makes the tree";
    home_ = fs::current_path();
    fs::current_path("links");
    remove_host_tree("outside");
    remove_host_tree("ms0/plain");
    remove_host_tree("ms0/PSP/SAVEDATA/GAMEPLAINSLOT");
    write_host_file("outside/secret.bin", "secret");
    write_host_file("outside/dir/inner.bin", "inner");
    write_host_file("outside/dir/DATA.BIN", "outside save");
    write_host_file("ms0/plain/a.bin", "plain");
    hle("sceIoChdir", {gstr("disc0:/")});
  }
  void TearDown() override { fs::current_path(home_); }
  fs::path home_;
};

// One save-data request walked through the dialog; its result word.
u32 savedata(u32 mode, const char* game) {
  savedata_request(mode, game, "SLOT");
  memcpy(guest_ptr(kBufA), "saved", 5);
  savedata_sizes(5, 5);
  savedata_run_dialog();
  return savedata_result();
}

// kRecA is passed as the second argument for every call, including those that take only a path.
u32 io_call(const char* fn, const char* path) { return hle(fn, {gstr(path), kRecA}); }
u32 io_rename(const char* from, const char* to) { return hle("sceIoRename", {gstr(from), gstr(to)}); }

// A refused listing returns "(refused)", so it cannot be mistaken for an empty one.
std::set<std::string> listed(const char* path) {
  std::set<std::string> names;
  u32 fd = hle("sceIoDopen", {gstr(path)});
  if (fd >= 0x80000000u) return {"(refused)"};
  for (const Entry& e : read_all(fd)) names.insert(e.name);
  hle("sceIoDclose", {fd});
  return names;
}

TEST_F(Ms0Links, EveryCallThroughALinkIsRefusedAndLeavesItsTargetAlone) {
  struct Case {
    const char* what;
    std::function<u32()> call;
    u32 answer;
  };
  // Every call through a link gets its case's answer. Deletes of linked saves answer 0, yet they
  // too must log the refusal line exactly once.
  const u32 refused = kErrIoNotFound;
  const std::string kRefusedLine = "e um link ou passa por um link dentro de ms0 (recusado)\n";
  const std::vector<Case> cases = {
      {"read a file link", [] { return io_open("ms0:/linked.bin", 0x0001); }, refused},
      {"overwrite a file link", [] { return io_open("ms0:/linked.bin", 0x0602); }, refused},
      {"write into a file link", [] { return io_open("ms0:/linked.bin", 0x0002); }, refused},
      {"status of a file link", [] { return io_call("sceIoGetstat", "ms0:/linked.bin"); }, refused},
      {"remove a file link", [] { return io_call("sceIoRemove", "ms0:/linked.bin"); }, refused},
      {"rename a file link", [] { return io_rename("ms0:/linked.bin", "ms0:/plain/got.bin"); }, refused},
      {"rename onto a file link", [] { return io_rename("ms0:/plain/a.bin", "ms0:/linked.bin"); }, refused},
      {"create through a dangling link", [] { return io_open("ms0:/dangling.bin", 0x0602); }, refused},
      {"read through a folder link", [] { return io_open("ms0:/linkdir/inner.bin", 0x0001); }, refused},
      {"overwrite through a folder link", [] { return io_open("ms0:/linkdir/inner.bin", 0x0602); }, refused},
      {"create in a folder link", [] { return io_open("ms0:/linkdir/made.bin", 0x0602); }, refused},
      {"status through a folder link", [] { return io_call("sceIoGetstat", "ms0:/linkdir/inner.bin"); }, refused},
      {"status of a folder link", [] { return io_call("sceIoGetstat", "ms0:/linkdir"); }, refused},
      {"list a folder link", [] { return io_call("sceIoDopen", "ms0:/./linkdir/"); }, refused},
      {"remove through a folder link", [] { return io_call("sceIoRemove", "ms0:/linkdir/inner.bin"); }, refused},
      {"remove a folder link", [] { return io_call("sceIoRmdir", "ms0:/linkdir"); }, refused},
      {"make a folder in a folder link", [] { return io_call("sceIoMkdir", "ms0:/linkdir/new"); }, refused},
      {"rename out of a folder link", [] { return io_rename("ms0:/linkdir/inner.bin", "ms0:/plain/got.bin"); }, refused},
      {"rename into a folder link", [] { return io_rename("ms0:/plain/a.bin", "ms0:/linkdir/put.bin"); }, refused},
      {"load from a linked save folder", [] { return savedata(0, "GAMELINK"); }, kErrSavedataLoadNoData},
      {"save into a linked save folder", [] { return savedata(1, "GAMELINK"); }, kErrSavedataSaveFailed},
      {"delete a linked save folder", [] { return savedata(7, "GAMELINK"); }, 0u},
      {"load a linked data file", [] { return savedata(0, "GAMEFILE"); }, kErrSavedataLoadNoData},
      {"save over a linked data file", [] { return savedata(1, "GAMEFILE"); }, kErrSavedataSaveFailed},
      {"delete a save holding a linked data file", [] { return savedata(7, "GAMEFILE"); }, 0u},
  };
  const std::set<std::wstring> outside_before = entries_below("outside");
  const std::map<std::string, std::string> files_before = files_below("outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    u32 answer = 0;
    // Stderr is captured around each call alone, so the refusal line is counted per case.
    const std::string log = capture_stderr([&] { answer = c.call(); });
    EXPECT_EQ(answer, c.answer);
    size_t lines = 0;
    // The outside tree, the plain file and the absence of got.bin are checked after every case, so
    // a case that changes them is the one named in the trace.
    for (size_t at = log.find(kRefusedLine); at != std::string::npos; at = log.find(kRefusedLine, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;
    EXPECT_EQ(files_below("outside"), files_before);
    EXPECT_EQ(entries_below("outside"), outside_before);
    EXPECT_EQ(read_host_file("ms0/plain/a.bin"), "plain");
    EXPECT_FALSE(fs::exists("ms0/plain/got.bin"));
  }
  // Listings skip the links, whatever they lead to.
  EXPECT_EQ(listed("ms0:/"), (std::set<std::string>{".", "..", "PSP", "plain"}));
  EXPECT_EQ(listed("ms0:/PSP/SAVEDATA/"), (std::set<std::string>{".", "..", "GAMEFILESLOT"}));
  EXPECT_EQ(listed("ms0:/PSP/SAVEDATA/GAMEFILESLOT"), (std::set<std::string>{".", ".."}));
  EXPECT_EQ(files_below("outside"), files_before);
}

// The same operations succeed on plain entries beside the links, as do save, load and delete of a
// save folder that is no link.
TEST_F(Ms0Links, PlainEntriesBesideLinksKeepWorking) {
  const u32 fd = io_open("ms0:/plain/./a.bin", 0x0001);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_EQ(io_read(fd, kBufB, 16), 5u);
  EXPECT_EQ(memcmp(guest_ptr(kBufB), "plain", 5), 0);
  io_close(fd);
  EXPECT_EQ(io_call("sceIoGetstat", "ms0:/plain/a.bin"), 0u);
  EXPECT_EQ(guest_read32(kRecA + 8), 5u);
  const u32 made = io_open("ms0:/plain/new.bin", 0x0602);
  ASSERT_LT(made, 0x80000000u);
  EXPECT_EQ(io_write(made, "new"), 3u);
  io_close(made);
  EXPECT_EQ(read_host_file("ms0/plain/new.bin"), "new");
  EXPECT_EQ(io_call("sceIoMkdir", "ms0:/plain/sub"), 0u);
  EXPECT_EQ(io_rename("ms0:/plain/new.bin", "ms0:/plain/sub/moved.bin"), 0u);
  EXPECT_EQ(read_host_file("ms0/plain/sub/moved.bin"), "new");
  EXPECT_EQ(listed("ms0:/plain/"), (std::set<std::string>{".", "..", "a.bin", "sub"}));
  EXPECT_EQ(io_call("sceIoRemove", "ms0:/plain/sub/moved.bin"), 0u);
  EXPECT_EQ(io_call("sceIoRmdir", "ms0:/plain/sub"), 0u);
  EXPECT_FALSE(fs::exists("ms0/plain/sub"));

  EXPECT_EQ(savedata(1, "GAMEPLAIN"), 0u);
  EXPECT_EQ(read_host_file("ms0/PSP/SAVEDATA/GAMEPLAINSLOT/DATA.BIN"), "saved");
  EXPECT_EQ(savedata(0, "GAMEPLAIN"), 0u);
  // The loaded size, 5, is read back from offset 124 of the record.
  EXPECT_EQ(guest_read32(kRecA + 124), 5u);
  EXPECT_EQ(savedata(7, "GAMEPLAIN"), 0u);
  EXPECT_FALSE(fs::exists("ms0/PSP/SAVEDATA/GAMEPLAINSLOT"));
}

TEST_F(Io, ChdirMakesRelativePathsFollowIt) {
  write_host_file("ms0/PSP/rel.bin", "rel");
  // A backslash after the device works in chdir too, and relative opens then resolve under
  // ms0/PSP.
  EXPECT_EQ(hle("sceIoChdir", {gstr("ms0:\\PSP")}), 0u);
  u32 fd = io_open("rel.bin", 1);
  ASSERT_LT(fd, 0x80000000u);
  EXPECT_EQ(io_read(fd, kBufA, 8), 3u);
  io_close(fd);
  EXPECT_EQ(hle("sceIoChdir", {gstr("nowhere")}), 0u);  // taken without any check
  EXPECT_EQ(io_current_dir(), "nowhere");
  // "nowhere" has no colon, so the relative name joins it into a device "nowhere/rel.bin", which
  // opens nothing.
  EXPECT_EQ(io_open("rel.bin", 1), kErrIoNotFound);
}

TEST_F(Io, FixedAnswers) {
  const std::pair<const char*, u32> cases[] = {
      {"sceIoSync", 0},      {"sceIoDevctl", kErrIoDevctlUnsupported}, {"sceIoIoctl", 0},
      {"sceIoGetDevType", 4}, {"sceIoGetFdList", 0}, {"sceIoSetAsyncCallback", 0},
      {"sceIoChangeAsyncPriority", 0}, {"sceIoCancel", 0},
  };
  // Each function returns its fixed value whatever arguments it gets, here 999, 1, 2 and 3.
  for (const auto& [fn, result] : cases) EXPECT_EQ(hle(fn, {999, 1, 2, 3}), result) << fn;
}

TEST_F(Io, SaveStateKeepsReopensAndDropsDescriptors) {
  write_host_file("ms0/state.bin", std::string(300, 'a') + std::string(300, 'b'));
  write_host_file(fs::path(L"ms0/ferm\u00E9.bin"), "0123456789");  // reopened by its host name
  u32 host = io_open("ms0:/state.bin", 0x0002);
  u32 closed_later = io_open("ms0:/ferm\xE9.bin", 1);
  u32 disc = io_open(kBig, 1);
  io_lseek(host, 100, 0);
  io_lseek(closed_later, 4, 0);
  io_read(disc, kBufA, 1000);
  hle("sceIoChdir", {gstr("ms0:/PSP")});
  // The stream pointer is kept to show that a restore keeps an open stream instead of reopening
  // it.
  FILE* host_stream = io_find(host)->stream;
  // At the snapshot host is at 100, closed_later at 4 and disc at 1000, and the guest directory is
  // ms0:/PSP.
  std::shared_ptr<IoSnap> snap = io_snapshot();

  // Changes made after the snapshot: a read that moves host, a close, a read that moves disc, two
  // new opens and a chdir. The restore must undo all of them.
  EXPECT_EQ(io_read(host, kBufA, 250), 250u);
  io_close(closed_later);
  io_read(disc, kBufA, 1000);
  u32 later = io_open(kBoot, 1);
  u32 later_host = io_open("ms0:/later.bin", 0x0602);
  hle("sceIoChdir", {gstr("disc0:/")});

  io_restore(*snap);
  EXPECT_EQ(io_find(host)->stream, host_stream);
  EXPECT_EQ(io_lseek(host, 0, 1), 100);
  EXPECT_EQ(io_read(host, kBufA, 250), 250u);
  // Back at 100, 250 bytes span 200 'a' and the first 50 'b'.
  EXPECT_EQ(gbytes(kBufA, 250), std::string(200, 'a') + std::string(50, 'b'));
  EXPECT_EQ(io_read(closed_later, kBufA, 3), 3u);  // reopened at its old position
  EXPECT_EQ(gbytes(kBufA, 3), "456");
  EXPECT_EQ(io_read(disc, kBufA, 5), 5u);
  EXPECT_EQ(gbytes(kBufA, 5), digits(1000, 5));
  EXPECT_EQ(io_find(later), nullptr);
  EXPECT_EQ(io_find(later_host), nullptr);
  EXPECT_EQ(io_current_dir(), "ms0:/PSP");
  u32 next = io_open(kBoot, 1);
  EXPECT_EQ(next, later);  // the counter is back to its value at the snapshot
  // open_seq of the new descriptor still rises above that of a descriptor kept from the snapshot.
  EXPECT_GT(io_find(next)->open_seq, io_find(disc)->open_seq);

  // Writes through the reopened and the kept stream still reach the file.
  io_restore(*snap);
  EXPECT_EQ(io_write(host, "XY"), 2u);
  for (u32 fd : {host, closed_later, disc}) io_close(fd);
  EXPECT_EQ(read_host_file("ms0/state.bin").substr(98, 5), "aaXYa");
  hle("sceIoChdir", {gstr("disc0:/")});
}

// A number handed out again after a load may get the very stream record its
// earlier file had: the load that brings the earlier file back closes the later one.
TEST_F(Io, LoadClosesTheLaterFileOfAReusedNumberAndStreamRecord) {
  write_host_file("ms0/x.bin", "xxxx");
  write_host_file("ms0/y.bin", "yyyy");
  // Order: snapshot with nothing open, open x, snapshot with x, return to the first snapshot
  // (dropping x), open y with the same number and stream record, then restore the second snapshot.
  std::shared_ptr<IoSnap> before = io_snapshot();
  u32 x = io_open("ms0:/x.bin", 1);
  FILE* x_stream = io_find(x)->stream;
  std::shared_ptr<IoSnap> with_x = io_snapshot();
  io_restore(*before);
  u32 y = io_open("ms0:/y.bin", 1);
  // The case needs both kinds of reuse; without them it proves nothing, so it stops instead.
  ASSERT_EQ(y, x);
  ASSERT_EQ(io_find(y)->stream, x_stream);  // the C runtime reuses the freed record
  io_restore(*with_x);
  EXPECT_EQ(io_read(x, kBufA, 4), 4u);
  EXPECT_EQ(gbytes(kBufA, 4), "xxxx");
  hle("sceIoRemove", {gstr("ms0:/y.bin")});
  // The removal succeeds only if the restore closed y's stream.
  EXPECT_FALSE(fs::exists("ms0/y.bin")) << "y.bin is still open";
  io_close(x);
}

}  // namespace
