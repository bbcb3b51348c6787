// The guest machine's shared records: the register context every guest and
// system function receives, and the tables generated modules export. Their
// layouts are a binary contract with the generated code's header (psp_rt.h).
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s32 = int32_t;

// General-register numbers used by the runtime.
enum GuestReg : int { R_V0 = 2, R_V1 = 3, R_A0 = 4, R_A1 = 5, R_A2 = 6, R_A3 = 7, R_T0 = 8,
                      R_K0 = 26, R_GP = 28, R_SP = 29, R_FP = 30, R_RA = 31 };

struct CpuContext {
  u32 gpr[32];
  u32 gen[4];  // owned by generated code (hi/lo and the like); copied, never read here
  float fpr[32];
  float vfpu[128];
  u32 vfpu_ctrl[16];  // 0 source prefix, 1 target prefix, 2 destination prefix, 3 condition bits, 8 random state
  u8* mem;            // guest memory base, so generated code needs nothing but the context
};
static_assert(sizeof(CpuContext) == 856);
static_assert(offsetof(CpuContext, gen) == 128);
static_assert(offsetof(CpuContext, fpr) == 144);
static_assert(offsetof(CpuContext, vfpu) == 272);
static_assert(offsetof(CpuContext, vfpu_ctrl) == 784);
static_assert(offsetof(CpuContext, mem) == 848);

enum VfpuCtrl : int { VFPU_SPFX = 0, VFPU_TPFX = 1, VFPU_DPFX = 2, VFPU_CC = 3, VFPU_RCX0 = 8 };
inline constexpr u32 kPrefixIdentity = 0xE4;

// A system function or a translated function: arguments and result in the context.
using GuestFn = void (*)(CpuContext*);

struct FnEntry {
  u32 addr;
  GuestFn fn;
};
struct ImportEntry {
  u32 stub;
  u32 nid;
  const char* lib;
  const char* name;
};
struct ExportEntry {
  u32 nid;
  u32 addr;
  const char* name;
};
static_assert(sizeof(FnEntry) == 16 && offsetof(FnEntry, fn) == 8);
static_assert(sizeof(ImportEntry) == 24 && offsetof(ImportEntry, lib) == 8 && offsetof(ImportEntry, name) == 16);
static_assert(sizeof(ExportEntry) == 16 && offsetof(ExportEntry, name) == 8);

struct ModuleDesc {
  const char* name;
  const char* path;  // relative to PSP_GAME/
  u32 base, gp, memsz, textsz, datasz, bsssz, entry;
  const FnEntry* fns;
  u32 nfns;
  const ImportEntry* imports;
  u32 nimports;
  const ExportEntry* exports;
  u32 nexports;
};
static_assert(sizeof(ModuleDesc) == 96);
static_assert(offsetof(ModuleDesc, fns) == 48 && offsetof(ModuleDesc, imports) == 64 &&
              offsetof(ModuleDesc, exports) == 80);

// Guest address space: one 1 GiB reservation, addresses masked to 30 bits.
inline constexpr u32 kGuestAddrMask = 0x3FFFFFFF;
inline constexpr u64 kGuestSpaceSize = 0x40000000;
inline constexpr u32 kScratchpadStart = 0x00010000, kScratchpadSize = 0x4000;
inline constexpr u32 kVramStart = 0x04000000, kVramSize = 0x200000;
inline constexpr u32 kRamStart = 0x08000000, kRamSize = 0x2000000;
inline constexpr u32 kUserMemStart = 0x08800000, kUserMemEnd = 0x0A000000;
