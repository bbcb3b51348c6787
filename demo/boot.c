/* The bundled demo: a small program of the project's own, built for the
   handheld's CPU. It loads and starts a second module, runs two threads that
   hand work to each other through a semaphore, an event flag and a message
   box, reads a text file and the title-menu texts from the disc, shows its scene
   and ends. */
#include "../tests/guest/sdk/guest_module.h"
#include "report.h"
#include "scene.h"

s32 sceKernelCreateThread(const char *name, void *entry, s32 prio, s32 stack, u32 attr, void *opt);
s32 sceKernelStartThread(s32 id, u32 arg_len, void *arg);
s32 sceKernelWaitThreadEnd(s32 id, u32 *timeout);
s32 sceKernelDelayThread(u32 us);
s32 sceKernelCreateSema(const char *name, u32 attr, s32 init, s32 max, void *opt);
s32 sceKernelSignalSema(s32 id, s32 n);
s32 sceKernelWaitSema(s32 id, s32 n, u32 *timeout);
s32 sceKernelCreateEventFlag(const char *name, u32 attr, u32 bits, void *opt);
s32 sceKernelSetEventFlag(s32 id, u32 bits);
s32 sceKernelWaitEventFlag(s32 id, u32 bits, u32 mode, u32 *out_bits, u32 *timeout);
s32 sceKernelCreateMbx(const char *name, u32 attr, void *opt);
s32 sceKernelSendMbx(s32 id, void *msg);
s32 sceKernelPollMbx(s32 id, void **msg);
s32 sceKernelLoadModule(const char *path, u32 flags, void *opt);
s32 sceKernelStartModule(s32 uid, u32 arg_size, void *arg, s32 *status, void *opt);
s32 sceIoOpen(const char *path, u32 flags, u32 mode);
s32 sceIoRead(s32 fd, void *buf, u32 len);
s32 sceIoWrite(s32 fd, const void *buf, u32 len);
s32 sceIoClose(s32 fd);

#define WAIT_AND_CLEAR 0x20
#define READ_ONLY 1

GUEST_MODULE_INFO("HallowmereDemo");

struct Message {
  struct Message *next; /* the message box links messages through their first word */
  u32 value;
};

static s32 g_sema, g_flag, g_box;
static struct Message g_message;

static void say_number(const char *label, u32 value) {
  Line line;
  line_start(&line, label);
  line_decimal(&line, value);
  line_send(&line, STDERR);
}

/* The worker waits for the go-ahead, then reports back twice. */
static s32 worker(u32 arg_len, void *arg) {
  sceKernelWaitSema(g_sema, 1, 0);
  say("demo: worker got the semaphore\n");
  sceKernelSetEventFlag(g_flag, 1);
  g_message.value = 42;
  sceKernelSendMbx(g_box, &g_message);
  return 0;
}

static void read_disc_file(void) {
  char buf[128];
  s32 fd = sceIoOpen("disc0:/PSP_GAME/USRDIR/HELLO.TXT", READ_ONLY, 0);
  if (fd < 0) {
    say("demo: could not open HELLO.TXT\n");
    return;
  }
  s32 n = sceIoRead(fd, buf, sizeof buf);
  if (n > 0) sceIoWrite(STDERR, buf, (u32)n);
  sceIoClose(fd);
}

/* One UTF-16 string of the title-menu file as a line; its line breaks show as '|'. */
static const unsigned char *say_title_text(const unsigned char *at, const unsigned char *end) {
  Line line;
  line_start(&line, "demo: title text ");
  for (; at + 1 < end && (at[0] | at[1]); at += 2) line_char(&line, at[0] == '\n' ? '|' : (char)at[0]);
  line_send(&line, STDERR);
  return at;
}

/* The title-menu file, read in two pieces that split one of its texts (and
   one of that text's characters), then shown string by string. */
static void read_title_menu(void) {
  static unsigned char buf[512];
  s32 fd = sceIoOpen("disc0:/PSP_GAME/USRDIR/title_menu/title_menu_e.ehp", READ_ONLY, 0);
  if (fd < 0) {
    say("demo: could not open title_menu_e.ehp\n");
    return;
  }
  const u32 first = 55; /* header 4, "Menu" 10, then 41 bytes into the next text */
  s32 a = sceIoRead(fd, buf, first);
  s32 b = sceIoRead(fd, buf + first, sizeof buf - first);
  sceIoClose(fd);
  if (a != (s32)first || b <= 0) {
    say("demo: title_menu_e.ehp read short\n");
    return;
  }
  const unsigned char *end = buf + first + b;
  const unsigned char *at = buf + 4;
  for (;;) {
    while (at + 1 < end && !(at[0] | at[1])) at += 2; /* terminators and the padding of shortened texts */
    if (at + 1 >= end) break;
    at = say_title_text(at, end);
  }
}

int main(void) {
  say("demo: boot\n");
  s32 status = -1;
  s32 uid = sceKernelLoadModule("disc0:/PSP_GAME/USRDIR/OVERLAY.PRX", 0, 0);
  sceKernelStartModule(uid, 0, 0, &status, 0);
  say_number("demo: overlay ", (u32)status);

  g_sema = sceKernelCreateSema("demo_sema", 0, 0, 1, 0);
  g_flag = sceKernelCreateEventFlag("demo_flag", 0, 0, 0);
  g_box = sceKernelCreateMbx("demo_box", 0, 0);
  s32 thread = sceKernelCreateThread("demo_worker", (void *)worker, 0x20, 0x4000, 0, 0);
  sceKernelStartThread(thread, 0, 0);
  sceKernelDelayThread(1000);
  sceKernelSignalSema(g_sema, 1);

  u32 bits = 0;
  sceKernelWaitEventFlag(g_flag, 1, WAIT_AND_CLEAR, &bits, 0);
  sceKernelWaitThreadEnd(thread, 0);
  struct Message *m = 0;
  sceKernelPollMbx(g_box, (void **)&m);
  say_number("demo: message ", m ? m->value : 0);

  read_disc_file();
  read_title_menu();
  scene_run();
  say("demo: done\n");
  return 0;
}

static const void *const g_sys_table[] = {GUEST_NID(GUEST_NID_MODULE_START), GUEST_NID(GUEST_NID_MODULE_INFO),
                                          (const void *)main, &module_info};
GUEST_EXPORT_LIB(g_sys_exports, 0, 1, 1, g_sys_table);
