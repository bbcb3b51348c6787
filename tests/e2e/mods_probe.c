/* Reads PSP_GAME/USRDIR/HELLO.TXT through the file functions, then walks the
   disc's ISO 9660 directories itself through the raw device, as games do, and
   reports the size HELLO.TXT's directory record shows in both byte orders. */
#include "../guest/sdk/guest_module.h"

#include "../../demo/report.h"

typedef unsigned char u8;

s32 sceIoOpen(const char *path, s32 flags, s32 mode);
s32 sceIoRead(s32 fd, void *buf, u32 len);
s32 sceIoClose(s32 fd);
s32 sceIoLseek32(s32 fd, s32 offset, s32 whence);

GUEST_MODULE_INFO("ModsProbe");

static u8 g_sector[2048];

static u32 le32(const u8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }
static u32 be32(const u8 *p) { return ((u32)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

static int read_sector(s32 fd, u32 sector) {
  sceIoLseek32(fd, (s32)sector, 0);
  return sceIoRead(fd, g_sector, 1) == 1;
}

static int name_is(const u8 *record, const char *name) {
  u32 n = record[32], i = 0;
  for (; i < n && record[33 + i] != ';'; i++)
    if (!name[i] || record[33 + i] != (u8)name[i]) return 0;
  return name[i] == 0;
}

/* The record of name in the directory at extent (it points into g_sector). */
static const u8 *find(s32 fd, u32 extent, u32 size, const char *name) {
  for (u32 s = 0; s * 2048 < size; s++) {
    if (!read_sector(fd, extent + s)) return 0;
    for (u32 at = 0; at + 33 <= 2048 && g_sector[at]; at += g_sector[at])
      if (name_is(g_sector + at, name)) return g_sector + at;
  }
  return 0;
}

int main(void) {
  char text[64];
  s32 fd = sceIoOpen("disc0:/PSP_GAME/USRDIR/HELLO.TXT", 1, 0);
  s32 n = fd < 0 ? -1 : sceIoRead(fd, text, sizeof text);
  if (fd >= 0) sceIoClose(fd);
  Line line;
  line_start(&line, "probe: HELLO.TXT read ");
  line_decimal(&line, (u32)n);
  line_text(&line, " bytes");
  line_send(&line, STDERR);

  s32 raw = sceIoOpen("umd0:", 1, 0);
  if (raw < 0 || !read_sector(raw, 16)) {
    say("probe: no raw device\n");
    return 1;
  }
  u32 extent = le32(g_sector + 156 + 2), size = le32(g_sector + 156 + 10);
  const char *path[] = {"PSP_GAME", "USRDIR", "HELLO.TXT"};
  const u8 *r = 0;
  for (int i = 0; i < 3; i++) {
    r = find(raw, extent, size, path[i]);
    if (!r) {
      say("probe: directory walk failed\n");
      return 1;
    }
    extent = le32(r + 2);
    size = le32(r + 10);
  }
  line_start(&line, "probe: HELLO.TXT record size ");
  line_decimal(&line, le32(r + 10));
  line_text(&line, " / ");
  line_decimal(&line, be32(r + 14));
  line_send(&line, STDERR);
  sceIoClose(raw);
  return 0;
}
