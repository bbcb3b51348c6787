/* Writes seven lines to a file on the memory stick through the file functions,
   leaves the file open and then faults: whatever it wrote must be in the file
   once the crash report is out. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceIoOpen(const char *path, s32 flags, s32 mode);
s32 sceIoWrite(s32 fd, const void *buf, u32 len);

GUEST_MODULE_INFO("CrashFlush");

#define O_WRONLY 0x0002
#define O_CREAT 0x0200
#define O_TRUNC 0x0400
#define UNMAPPED_GUEST_WORD 0x02000000u

static u32 length(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}

static void say(const char *s) { sceIoWrite(2, s, length(s)); }

int main(void) {
  char line[] = "line 0 of 7\n";
  s32 fd = sceIoOpen("ms0:/crash_lines.txt", O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (fd < 0) {
    say("crash: open failed\n");
    return 1;
  }
  for (int i = 1; i <= 7; i++) {
    line[5] = (char)('0' + i);
    sceIoWrite(fd, line, length(line));
  }
  say("crash: seven lines written\n");
  return (s32) * (volatile u32 *)UNMAPPED_GUEST_WORD;
}
