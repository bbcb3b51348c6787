/* Plays a square wave on one audio channel for a few seconds of virtual time,
   so a run has audio output for an audio mark to save. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceAudioChReserve(s32 channel, s32 samples, s32 format);
s32 sceAudioOutputBlocking(s32 channel, s32 volume, void *buf);
s32 sceIoWrite(s32 fd, const void *buf, u32 len);

GUEST_MODULE_INFO("AudioMark");

#define SAMPLES 1024
#define BLOCKS 300

static short g_wave[SAMPLES * 2];

static void say(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  sceIoWrite(2, s, n);
}

int main(void) {
  for (int i = 0; i < SAMPLES; i++) g_wave[2 * i] = g_wave[2 * i + 1] = (i / 22) % 2 ? 8000 : -8000;
  s32 ch = sceAudioChReserve(-1, SAMPLES, 0);
  if (ch < 0) {
    say("audio: no channel\n");
    return 1;
  }
  for (int b = 0; b < BLOCKS; b++) sceAudioOutputBlocking(ch, 0x8000, g_wave);
  say("audio: done\n");
  return 0;
}
