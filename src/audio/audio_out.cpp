#include "audio/audio_out.h"

#include <cstdlib>

#include "audio/mixer.h"

void audio_start() {
  if (g_audio_started.load() || getenv("NO_AUDIO") != nullptr || getenv("NO_PACE") != nullptr) return;
  g_mixer.mute = getenv("HM_AUDIO_MUDO") != nullptr;
  g_audio_started.store(true);
  if (!audio_device_open()) g_audio_started.store(false);
}

#ifndef _WIN32
// The native build has no device: the mixer runs and tests pull from it.
bool audio_device_open() { return true; }
void audio_stop() {}
#endif
