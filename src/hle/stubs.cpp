// System functions of libraries the system does not provide (USB, network
// statistics, MJPEG decoding, the synthesiser's output mode) and the font
// library's closing calls: fixed answers.
#include <cstdio>

#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

namespace {

// Both MJPEG messages together are logged this many times.
constexpr int kMjpegLogMax = 20;
int g_mjpeg_logged = 0;

void answer_zero(CpuContext* c) { ret(c, 0); }

void zero_if_given(u32 addr) {
  if (addr != 0) guest_write32(addr, 0);
}

void sceNetGetMallocStat(CpuContext* c) {
  if (a0(c) != 0) {
    for (u32 i = 0; i < 3; ++i) guest_write32(a0(c) + 4 * i, 0);
  }
  ret(c, 0);
}

void sceNetGetDropRate(CpuContext* c) {
  zero_if_given(a0(c));
  zero_if_given(a1(c));
  ret(c, 0);
}

void mjpeg_not_provided(CpuContext* c, const char* what) {
  if (g_mjpeg_logged < kMjpegLogMax) {
    ++g_mjpeg_logged;
    fprintf(stderr, "[HLE] sceJpeg: %s ainda nao implementado (Hallowmere 3); imagem ignorada\n", what);
  }
  ret(c, kErrMjpegUnsupported);
}
void sceJpegDecodeMJpegYCbCr(CpuContext* c) { mjpeg_not_provided(c, "DecodeMJpegYCbCr"); }
void sceJpegGetOutputInfo(CpuContext* c) { mjpeg_not_provided(c, "GetOutputInfo"); }

void register_stubs() {
  for (const char* name : {"sceFontClose", "sceFontDoneLib", "__sceSasGetOutputmode", "sceUsbStart", "sceUsbStop",
                           "sceUsbActivate", "sceUsbDeactivate", "sceNetFreeThreadinfo", "sceJpegInitMJpeg",
                           "sceJpegFinishMJpeg", "sceJpegCreateMJpeg", "sceJpegDeleteMJpeg"})
    hle_register(name, answer_zero);
  hle_register("sceNetGetMallocStat", sceNetGetMallocStat);
  hle_register("sceNetGetDropRate", sceNetGetDropRate);
  hle_register("sceJpegDecodeMJpegYCbCr", sceJpegDecodeMJpegYCbCr);
  hle_register("sceJpegGetOutputInfo", sceJpegGetOutputInfo);
}
HM_STARTUP(register_stubs);

}  // namespace
