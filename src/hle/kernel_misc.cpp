// The real-time clock functions that read the host's wall clock, callbacks
// (which never run) and the kernel functions that are accepted and do nothing.
#include <chrono>
#include <ctime>

#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"

namespace {

// year, month 1..12, day, hour, minute, second (u16 each), then u32 microseconds.
void write_clock_record(u32 addr, bool local) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  u32 millis = static_cast<u32>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
#ifdef _WIN32
  if (local)
    localtime_s(&tm, &secs);
  else
    gmtime_s(&tm, &secs);
#else
  if (local)
    localtime_r(&secs, &tm);
  else
    gmtime_r(&secs, &tm);
#endif
  guest_write16(addr, static_cast<u16>(tm.tm_year + 1900));
  guest_write16(addr + 2, static_cast<u16>(tm.tm_mon + 1));
  guest_write16(addr + 4, static_cast<u16>(tm.tm_mday));
  guest_write16(addr + 6, static_cast<u16>(tm.tm_hour));
  guest_write16(addr + 8, static_cast<u16>(tm.tm_min));
  guest_write16(addr + 10, static_cast<u16>(tm.tm_sec));
  guest_write32(addr + 12, millis * 1000);
}

void sceRtcGetCurrentClock(CpuContext* c) {
  write_clock_record(a0(c), false);
  ret(c, 0);
}

void sceRtcGetCurrentClockLocalTime(CpuContext* c) {
  write_clock_record(a0(c), true);
  ret(c, 0);
}

// Callbacks never run: creating one only uses up a uid.
void sceKernelCreateCallback(CpuContext* c) { ret(c, take_uid()); }

void answer_zero(CpuContext* c) { ret(c, 0); }
void answer_one(CpuContext* c) { ret(c, 1); }

void register_misc_functions() {
  hle_register("sceRtcGetCurrentClock", sceRtcGetCurrentClock);
  hle_register("sceRtcGetCurrentClockLocalTime", sceRtcGetCurrentClockLocalTime);
  hle_register("sceKernelCreateCallback", sceKernelCreateCallback);
  static const char* const kAcceptedNames[] = {
      "sceKernelDeleteCallback",          "sceKernelCheckCallback",    "sceKernelRegisterExitCallback",
      "sceKernelSetCompiledSdkVersion",   "sceKernelSetCompiledSdkVersion395",
      "sceKernelSetCompilerVersion",      "sceKernelCpuResumeIntr",    "sceKernelPowerTick",
  };
  for (const char* name : kAcceptedNames) hle_register(name, answer_zero);
  hle_register("sceKernelCpuSuspendIntr", answer_one);
}
HM_STARTUP(register_misc_functions);

}  // namespace
