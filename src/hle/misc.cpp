// Small system services: console output, the C library's clocks on virtual
// time, cache maintenance, the disc drive's status, controller sampling,
// system parameters, the console identifier and DMA memory copies.
#include "hle/misc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ge/gpu_targets.h"
#include "hle/frame_loop_hooks.h"
#include "hle/kernel.h"
#include "runtime/dispatch.h"
#include "runtime/hle_args.h"

namespace {

// The wall clock the game sees: a fixed epoch plus the virtual time it has run.
constexpr u32 kLibcEpochSeconds = 1700000000;
constexpr size_t kPrintfMax = 4096;
constexpr u32 kUmdReady = 0x32;
constexpr u32 kUmdDiscType = 0x10;
constexpr const char* kPlayerName = "Player";
constexpr u8 kOpenPsid[16] = {0x10, 0x02, 0x00, 0x00, 'H', 'M', 'V', 'A', 'N', 'T', 'R', 0x00, 0x00, 0x00, 0x00, 0x01};

u32 libc_seconds() { return static_cast<u32>(virtual_time_us() / 1000000) + kLibcEpochSeconds; }

void answer_zero(CpuContext* c) { ret(c, 0); }

// --- console, clocks and caches ---

void sceKernelPrintf(CpuContext* c) {
  // The format is logged as it is; the further arguments are not formatted.
  fprintf(stderr, "[PSP printf] %s\n", guest_string(a0(c), kPrintfMax).c_str());
  ret(c, 0);
}
void sceKernelStdout(CpuContext* c) { ret(c, 1); }
void sceKernelStderr(CpuContext* c) { ret(c, 2); }

void sceKernelLibcTime(CpuContext* c) {
  const u32 t = libc_seconds();
  if (a0(c) != 0) guest_write32(a0(c), t);
  ret(c, t);
}
void sceKernelLibcClock(CpuContext* c) { ret(c, static_cast<u32>(virtual_time_us())); }
void sceKernelLibcGettimeofday(CpuContext* c) {
  if (a0(c) != 0) {
    guest_write32(a0(c), libc_seconds());
    guest_write32(a0(c) + 4, static_cast<u32>(virtual_time_us() % 1000000));
  }
  ret(c, 0);
}

// --- disc drive: always ready ---

void sceUmdGetDriveStat(CpuContext* c) { ret(c, kUmdReady); }
void sceUmdCheckMedium(CpuContext* c) { ret(c, 1); }
void sceUmdGetDiscInfo(CpuContext* c) {
  if (a0(c) != 0) guest_write32(a0(c) + 4, kUmdDiscType);
  ret(c, 0);
}

// --- controller ---

void ctrl_read(CpuContext* c) { ret(c, ctrl_fill_records(a0(c), a1(c))); }

// --- system parameters and identity ---

void sceUtilityGetSystemParamString(CpuContext* c) {
  const u32 buf = a1(c);
  // The game's length is kept inside the buffer's window of guest memory.
  const u32 len = buf != 0 ? std::min(a2(c) != 0 ? a2(c) : 7, guest_room(buf)) : 0;
  if (len != 0) {
    const size_t name_len = strlen(kPlayerName);
    for (u32 i = 0; i < len; ++i) *guest_ptr(buf + i) = i < name_len ? static_cast<u8>(kPlayerName[i]) : 0;
    *guest_ptr(buf + len - 1) = 0;
  }
  ret(c, 0);
}

void sceOpenPSIDGetOpenPSID(CpuContext* c) {
  if (a0(c) != 0) guest_write(a0(c), kOpenPsid, sizeof kOpenPsid);
  ret(c, 0);
}

// --- DMA ---

void dmac_memcpy(CpuContext* c) {
  const u32 dst = a0(c), src = a1(c);
  // A length past the end of either window would reach host memory beyond the guest's.
  const u32 len = std::min({a2(c), guest_room(dst), guest_room(src)});
  if (len != a2(c))
    fprintf(stderr, "[dmac] copia de %u bytes de %08x para %08x passa do fim da memoria (copiados %u)\n", a2(c), src,
            dst, len);
  if (len != 0) {
    memmove(guest_ptr(dst), guest_ptr(src), len);
    vram_mark_dirty(dst, len);
  }
  ret(c, 0);
}

void register_misc() {
  hle_register("sceKernelPrintf", sceKernelPrintf);
  hle_register("sceKernelStdin", answer_zero);
  hle_register("sceKernelStdout", sceKernelStdout);
  hle_register("sceKernelStderr", sceKernelStderr);
  hle_register("sceKernelLibcTime", sceKernelLibcTime);
  hle_register("sceKernelLibcClock", sceKernelLibcClock);
  hle_register("sceKernelLibcGettimeofday", sceKernelLibcGettimeofday);
  hle_register("sceKernelDcacheWritebackAll", answer_zero);
  hle_register("sceKernelDcacheWritebackInvalidateAll", answer_zero);
  hle_register("sceKernelIcacheInvalidateRange", answer_zero);
  hle_register("sceKernelGetGPI", answer_zero);

  hle_register("sceUmdGetDriveStat", sceUmdGetDriveStat);
  hle_register("sceUmdCheckMedium", sceUmdCheckMedium);
  hle_register("sceUmdGetDiscInfo", sceUmdGetDiscInfo);
  for (const char* name : {"sceUmdActivate", "sceUmdWaitDriveStat", "sceUmdWaitDriveStatCB",
                           "sceUmdCancelWaitDriveStat", "sceUmdRegisterUMDCallBack", "sceUmdUnRegisterUMDCallBack",
                           "sceUmdReplaceProhibit", "sceUmdReplacePermit"})
    hle_register(name, answer_zero);

  hle_register("sceCtrlSetSamplingMode", answer_zero);
  hle_register("sceCtrlReadBufferPositive", ctrl_read);
  hle_register("sceCtrlPeekBufferPositive", ctrl_read);

  hle_register("sceUtilityGetSystemParamString", sceUtilityGetSystemParamString);
  hle_register("sceOpenPSIDGetOpenPSID", sceOpenPSIDGetOpenPSID);
  for (const char* name : {"sceUtilityLoadModule", "sceUtilityUnloadModule", "sceUtilityLoadAvModule",
                           "sceUtilityUnloadAvModule", "sceUtilityLoadNetModule", "sceUtilityUnloadNetModule",
                           "sceUtilityLoadUsbModule", "sceUtilityUnloadUsbModule", "sceImposeSetLanguageMode",
                           "sceImposeSetUMDPopup", "scePowerRegisterCallback"})
    hle_register(name, answer_zero);

  hle_register("sceDmacMemcpy", dmac_memcpy);
  hle_register("sceDmacTryMemcpy", dmac_memcpy);
}
HM_STARTUP(register_misc);

}  // namespace

u32 ctrl_fill_records(u32 buffer, u32 count) {
  // The handheld's sample buffer holds 64 records; a larger or negative count
  // would write far past any buffer the game owns.
  const u32 n = count == 0 ? 1 : std::min(count, kCtrlMaxRecords);
  for (u32 i = 0; i < n; ++i) {
    const u32 rec = buffer + 16 * i;
    memset(guest_ptr(rec), 0, 16);
    guest_write32(rec, static_cast<u32>(virtual_time_us()));
    guest_write32(rec + 4, g_pad_buttons());
    const u32 analog = g_pad_analog();
    *guest_ptr(rec + 8) = static_cast<u8>(analog & 0xFF);
    *guest_ptr(rec + 9) = static_cast<u8>((analog >> 8) & 0xFF);
  }
  return n;
}
