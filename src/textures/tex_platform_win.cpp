// The texture service's machine figures, thread priorities and settings on Windows.
#include <windows.h>

#include <cstdlib>

#include "runtime/host_helpers.h"
#include "textures/tex_platform.h"

uint64_t tex_physical_memory() {
  MEMORYSTATUSEX m{};
  m.dwLength = sizeof m;
  // 0 on failure, the same "unknown" value the native build returns.
  return GlobalMemoryStatusEx(&m) ? m.ullTotalPhys : 0;
}

int tex_processor_count() {
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  return int(si.dwNumberOfProcessors);
}

// Acts on the calling thread only.
void tex_thread_priority(TexPriority p) {
  HANDLE self = GetCurrentThread();
  switch (p) {
    case TexPriority::kBelowNormal:
      SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL);
      break;
    case TexPriority::kBackgroundBegin:
      SetThreadPriority(self, THREAD_MODE_BACKGROUND_BEGIN);  // refused under Wine: the work runs anyway
      break;
    case TexPriority::kBackgroundEnd:
      // Leaving background mode restores the priority the thread had before it. Setting
      // below-normal afterwards puts the thread back in the same state as kBelowNormal.
      SetThreadPriority(self, THREAD_MODE_BACKGROUND_END);
      SetThreadPriority(self, THREAD_PRIORITY_BELOW_NORMAL);
      break;
  }
}

int tex_card_style() {
  if (const char* v = std::getenv("HM_CARD_STYLE")) return std::atoi(v);
  // The environment variable overrides the settings file; without either, the style is 0.
  return int(GetPrivateProfileIntW(L"graficos", L"estilo_cartas", 0, ini_path().c_str()));
}
