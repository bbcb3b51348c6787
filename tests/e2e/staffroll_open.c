/* Opens the first staff-roll movie, as the game does when its credits start,
   then lets a few frames pass so the achievements client runs its frame pump. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceIoOpen(const char *path, s32 flags, s32 mode);
s32 sceIoClose(s32 fd);
s32 sceIoWrite(s32 fd, const void *buf, u32 len);
s32 sceDisplayWaitVblankStartCB(void);

GUEST_MODULE_INFO("StaffrollOpen");

static u32 length(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}

static void say(const char *s) { sceIoWrite(2, s, length(s)); }

int main(void) {
  s32 fd = sceIoOpen("disc0:/PSP_GAME/USRDIR/movie/HM3_staffroll_a.pmf", 1, 0);
  if (fd < 0) {
    say("staffroll: open failed\n");
    return 1;
  }
  sceIoClose(fd);
  for (int i = 0; i < 30; i++) sceDisplayWaitVblankStartCB();
  say("staffroll: opened\n");
  return 0;
}
