// The allocator of the game's user memory in named blocks, and the partition
// memory functions built on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hle/kernel.h"
#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"

// Kept sorted by address: allocate inserts each new block after every block whose address is at or
// below its own. find_low, dump_memory_map and sceKernelMaxFreeMemSize walk it in that order and
// depend on it.
std::vector<KernelBlock> g_blocks;

namespace {

constexpr u64 kBlockAlign = 256;
constexpr u64 kUserMemSize = kUserMemEnd - kUserMemStart;
constexpr size_t kMaxBlockName = 255;

// Rounds up to a multiple of 256 by masking, which works only because the alignment is a power of
// two: 0x101 becomes 0x200 and 0x200 stays 0x200.
u64 round_up(u64 v) { return (v + kBlockAlign - 1) & ~(kBlockAlign - 1); }

// Sizes and ends are 64-bit so that nothing wraps.
u64 rounded_size(u32 n) {
  // With a u64 argument, n = 0xFFFFFFFF rounds to 0x100000000 rather than wrapping to 0. That size
  // then fails every fit test below.
  u64 size = round_up(n);
  return size == 0 ? kBlockAlign : size;
}

// Blocks are half-open [addr, addr+size): a block ending exactly at start does not overlap.
bool overlaps_any(u64 start, u64 end) {
  for (const KernelBlock& b : g_blocks)
    if (b.addr < end && b.addr + static_cast<u64>(b.size) > start) return true;
  return false;
}

// Lowest fit: the candidate r starts at the bottom of user memory and jumps past each block end,
// rounded up to 256, until a block starts at or after r+size. Example: a block at the start with
// size 0x100 and a request of 0x200 moves r to start+0x100. A next block at start+0x400 lies
// beyond r+0x200, so r is the answer.
u64 find_low(u64 size) {
  u64 r = kUserMemStart;
  for (const KernelBlock& b : g_blocks) {
    if (b.addr >= r + size) break;
    u64 end = round_up(b.addr + static_cast<u64>(b.size));
    if (end > r) r = end;
  }
  return r + size > kUserMemEnd ? 0 : r;
}

// Highest fit: the candidate starts flush against the top and moves down below the highest
// overlapping block, aligned down to 256, until nothing overlaps. Example: size 0x1000, a block at
// 0x09FFF800 and a top of 0x0A000000 give r = 0x09FFF000. That overlaps the block, so r becomes
// (0x09FFF800-0x1000) & ~0xFF = 0x09FFE800.
u64 find_high(u64 size) {
  if (size > kUserMemSize) return 0;
  u64 r = kUserMemEnd - size;
  for (;;) {
    const KernelBlock* highest = nullptr;
    for (const KernelBlock& b : g_blocks)
      if (b.addr < r + size && b.addr + static_cast<u64>(b.size) > r && (!highest || b.addr > highest->addr))
        highest = &b;
    if (!highest) return r;
    // Checked before subtracting, so highest->addr - size can never go below the bottom of user
    // memory.
    if (highest->addr < kUserMemStart + size) return 0;
    r = (highest->addr - size) & ~(kBlockAlign - 1);
    if (r < kUserMemStart) return 0;
  }
}

u64 find_at(u64 addr, u64 size) {
  // No alignment is imposed: the block starts exactly at addr when the whole range is inside user
  // memory and free.
  if (addr < kUserMemStart || addr + size > kUserMemEnd || overlaps_any(addr, addr + size)) return 0;
  return addr;
}

// The block allocation with its uid (0 on failure).
u32 allocate(u32 n, u32 type, u32 at, const char* name, u32* uid_out) {
  // The environment is read once per process; turning the log on later has no effect.
  static const bool log = getenv("HM_BLOCKLOG") != nullptr;
  u64 size = rounded_size(n);
  u64 r = type == BLOCK_HIGH ? find_high(size) : type == BLOCK_AT ? find_at(at, size) : find_low(size);
  if (log)
    fprintf(stderr, "[kalloc] %s type %d size %08x -> %08x (%s)\n", r ? "ok" : "FAIL", static_cast<int>(type),
            static_cast<u32>(size), static_cast<u32>(r), name ? name : "");
  if (!r) return 0;
  // The block records the rounded size, so a request of 1 byte occupies and later reports 256.
  KernelBlock b{static_cast<u32>(r), static_cast<u32>(size), take_uid(), name ? name : ""};
  auto pos = g_blocks.begin();
  while (pos != g_blocks.end() && pos->addr <= b.addr) ++pos;
  g_blocks.insert(pos, b);
  // Module images are copied into fixed-address blocks: those keep their bytes.
  if (type != BLOCK_AT) memset(guest_ptr(b.addr), 0, b.size);
  if (uid_out) *uid_out = b.uid;
  return b.addr;
}

const KernelBlock* block_with_uid(u32 uid) {
  for (const KernelBlock& b : g_blocks)
    if (b.uid == uid) return &b;
  return nullptr;
}

}  // namespace

// The uid is dropped here; callers free such blocks by address.
u32 block_alloc(u32 size, u32 type, u32 addr, const char* name) { return allocate(size, type, addr, name, nullptr); }

// value is compared with both address and uid, and the first match in address order is removed. An
// unmatched value changes nothing.
void block_free(u32 value) {
  for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
    if (it->addr == value || it->uid == value) {
      g_blocks.erase(it);
      return;
    }
  }
}

void blocks_clear() { g_blocks.clear(); }

// Rounds the size exactly as allocate does, so the answer matches what a BLOCK_AT allocation would
// do now.
bool block_range_free(u32 addr, u32 size) { return find_at(addr, rounded_size(size)) != 0; }

u32 block_first_fit(u32 size) { return static_cast<u32>(find_low(rounded_size(size))); }

void dump_memory_map() {
  u64 cursor = kUserMemStart;
  for (const KernelBlock& b : g_blocks) {
    u64 end = b.addr + static_cast<u64>(b.size);
    if (b.addr > cursor)
      fprintf(stderr, "[mem]   livre   %08x-%08x (%6u KB)\n", static_cast<u32>(cursor), b.addr,
              static_cast<u32>((b.addr - cursor) / 1024));
    fprintf(stderr, "[mem]   ocupado %08x-%08x (%6u KB) %s\n", b.addr, static_cast<u32>(end), b.size / 1024,
            b.name.c_str());
    if (end > cursor) cursor = end;
  }
  if (cursor < kUserMemEnd)
    fprintf(stderr, "[mem]   livre   %08x-%08x (%6u KB)\n", static_cast<u32>(cursor), kUserMemEnd,
            static_cast<u32>((kUserMemEnd - cursor) / 1024));
}

namespace {

// Takes the name from a1, the type from a2, the size from a3 and the fixed address from t0. It
// returns the block's uid, or kErrNoPartitionMemory when nothing fits.
void sceKernelAllocPartitionMemory(CpuContext* c) {
  std::string name = guest_string(a1(c), kMaxBlockName);
  u32 uid = 0;
  if (!allocate(a3(c), a2(c), t0(c), name.c_str(), &uid)) return ret(c, kErrNoPartitionMemory);
  ret(c, uid);
}

void sceKernelFreePartitionMemory(CpuContext* c) {
  block_free(a0(c));
  ret(c, 0);
}

void sceKernelGetBlockHeadAddr(CpuContext* c) {
  const KernelBlock* b = block_with_uid(a0(c));
  ret(c, b ? b->addr : 0);
}

void sceKernelTotalFreeMemSize(CpuContext* c) {
  u64 used = 0;
  for (const KernelBlock& b : g_blocks) used += b.size;
  // Counts rounded sizes, so a 1-byte block lowers the total by 256.
  ret(c, static_cast<u32>(kUserMemSize - used));
}

void sceKernelMaxFreeMemSize(CpuContext* c) {
  u64 largest = 0, end = kUserMemStart;
  for (const KernelBlock& b : g_blocks) {
    // Gaps are measured between consecutive blocks; this relies on the address order of g_blocks.
    if (b.addr > end && b.addr - end > largest) largest = b.addr - end;
    end = b.addr + static_cast<u64>(b.size);
  }
  if (kUserMemEnd > end && kUserMemEnd - end > largest) largest = kUserMemEnd - end;
  ret(c, static_cast<u32>(largest));
}

void register_memory_functions() {
  hle_register("sceKernelAllocPartitionMemory", sceKernelAllocPartitionMemory);
  hle_register("sceKernelFreePartitionMemory", sceKernelFreePartitionMemory);
  hle_register("sceKernelGetBlockHeadAddr", sceKernelGetBlockHeadAddr);
  hle_register("sceKernelTotalFreeMemSize", sceKernelTotalFreeMemSize);
  hle_register("sceKernelMaxFreeMemSize", sceKernelMaxFreeMemSize);
}
HM_STARTUP(register_memory_functions);

}  // namespace
