/*
 * Reserves the whole guest space as no-access, then makes only the three windows read-write at
 * their guest offsets from the base. test_guest_memory does this lazily, once, and stores the base
 * in g_guest_base. The other two calls go through it, so either may be called first. Any mapping
 * failure aborts, because tests would otherwise write through a null base.
 */
#include "guest_memory_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/guest_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

struct Window {
  u32 start, size;
};
constexpr Window kWindows[] = {{kScratchpadStart, kScratchpadSize}, {kVramStart, kVramSize}, {kRamStart, kRamSize}};

u8* map_guest_range() {
#ifdef _WIN32
  u8* base = static_cast<u8*>(VirtualAlloc(nullptr, kGuestSpaceSize, MEM_RESERVE, PAGE_NOACCESS));
  if (!base) return nullptr;
  for (const Window& w : kWindows)
    if (!VirtualAlloc(base + w.start, w.size, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
#else
  // MAP_NORESERVE keeps the 1 GiB reservation from being charged against swap while nearly all of
  // it stays PROT_NONE.
  void* p = mmap(nullptr, kGuestSpaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  u8* base = static_cast<u8*>(p);
  for (const Window& w : kWindows)
    if (mprotect(base + w.start, w.size, PROT_READ | PROT_WRITE) != 0) return nullptr;
#endif
  return base;
}

}  // namespace

u8* test_guest_memory() {
  if (!g_guest_base) {
    g_guest_base = map_guest_range();
    if (!g_guest_base) {
      fprintf(stderr, "test guest memory: mapping failed\n");
      abort();
    }
  }
  return g_guest_base;
}

void test_guest_memory_clear() {
  u8* base = test_guest_memory();
  for (const Window& w : kWindows) memset(base + w.start, 0, w.size);
}

void test_guest_memory_open(u32 start, u32 size, bool open) {
  u8* at = test_guest_memory() + start;
#ifdef _WIN32
  const bool done = open ? VirtualAlloc(at, size, MEM_COMMIT, PAGE_READWRITE) != nullptr
                         : VirtualFree(at, size, MEM_DECOMMIT) != 0;
#else
  const bool done = mprotect(at, size, open ? PROT_READ | PROT_WRITE : PROT_NONE) == 0;
  // mprotect keeps the old contents, so reopening a range zero-fills it here; on Windows a fresh
  // commit already reads as zero.
  if (done && open) memset(at, 0, size);
#endif
  if (!done) {
    fprintf(stderr, "test guest memory: range %08x+%x not %s\n", start, size, open ? "opened" : "closed");
    abort();
  }
}
