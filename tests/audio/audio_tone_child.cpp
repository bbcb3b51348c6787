// Plays a 1 kHz tone through audio channel 0 for the given seconds (only on the
// left with a second argument "left"), paced by
// the real clock (no scheduler runs here to pace blocking outputs),
// then stops the output. Writes the blocks it handed over to expected.raw, the
// oracle of the AUDIO_DUMP file, and the session log's lines to session.log.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_out.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/session_log.h"

namespace {

constexpr u32 kBlock = 1024;
constexpr u32 kBuffer = 0x08900000;

u32 call(const char* name, std::initializer_list<u32> args) {
  CpuContext ctx;
  context_init(&ctx);
  int i = 0;
  for (u32 a : args) ctx.gpr[R_A0 + i++] = a;
  hle_lookup(name)(&ctx);
  return ctx.gpr[R_V0];
}

double now_s() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
  const bool left_only = argc > 2 && strcmp(argv[2], "left") == 0;  // the right channel's volume 0
  g_guest_base = static_cast<u8*>(calloc(kUserMemEnd, 1));
  CreateDirectoryW(L"gen", nullptr);
  g_log_file = fopen("session.log", "wb");  // the lines meant for the session log only
  FILE* expected = fopen("expected.raw", "wb");
  const u32 channel = call("sceAudioChReserve", {0xFFFFFFFFu, kBlock, 0});
  fprintf(stderr, "[child] canal %u\n", channel);
  const double start = now_s();
  uint64_t sent = 0, phase = 0;
  std::vector<int16_t> block(kBlock * 2);
  while (now_s() - start < seconds) {
    const double due = (now_s() - start) * 44100 + kBlock;
    if (static_cast<double>(sent) >= due) {
      Sleep(3);
      continue;
    }
    for (u32 i = 0; i < kBlock; i++, phase++) {
      const int16_t s = static_cast<int16_t>(lrint(16000 * sin(2 * 3.14159265358979 * 1000 * phase / 44100.0)));
      block[2 * i] = block[2 * i + 1] = s;
    }
    guest_write(kBuffer, block.data(), block.size() * 2);
    if (expected != nullptr) fwrite(block.data(), 2, block.size(), expected);
    call("sceAudioOutputPanned", {channel, 0x8000, left_only ? 0u : 0x8000u, kBuffer});
    sent += kBlock;
  }
  if (expected != nullptr) fclose(expected);
  const double stop_start = now_s();
  audio_stop();
  fprintf(stderr, "[child] parou em %.0f ms\n", (now_s() - stop_start) * 1000);
  if (g_log_file != nullptr) fclose(g_log_file);
  return 0;
}
