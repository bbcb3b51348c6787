/* A movie player as the game has one: reads a PSMF movie from the disc into a
   ring buffer through its callback, takes video and audio units, decodes each
   picture into video memory (512 wide) and each audio unit into samples, and
   reports the top-left pixel of every picture and the units it played. */
#include "../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceIoOpen(const char *path, s32 flags, s32 mode);
s32 sceIoRead(s32 fd, void *buf, u32 len);
s32 sceIoWrite(s32 fd, const void *buf, u32 len);
s32 sceIoClose(s32 fd);
s32 sceMpegInit(void);
s32 sceMpegCreate(void *handle, void *data, u32 size, void *ring, s32 a, s32 b, s32 c);
s32 sceMpegDelete(void *handle);
s32 sceMpegRingbufferConstruct(void *ring, u32 packets, void *data, u32 size, void *callback, u32 arg);
s32 sceMpegRingbufferPut(void *ring, u32 packets, u32 available);
s32 sceMpegGetAvcAu(void *handle, u32 stream, u32 *au, u32 *attr);
s32 sceMpegGetAtracAu(void *handle, u32 stream, u32 *au, u32 *attr);
s32 sceMpegAvcDecode(void *handle, u32 *au, u32 width, u32 *fb, u32 *got);
s32 sceMpegAtracDecode(void *handle, u32 *au, void *out, u32 init);

GUEST_MODULE_INFO("MoviePlayer");

#define RING_PACKETS 32
#define FRAME_BUFFER 0x04000000u
#define WIDTH 512

static unsigned char g_ring_data[RING_PACKETS * 2048];
static u32 g_ring[16], g_handle[4], g_au[6], g_attr, g_got, g_fb = FRAME_BUFFER;
static u32 g_pcm[2048 + 4];
static s32 g_fd;

static u32 length(const char *s) {
  u32 n = 0;
  while (s[n]) n++;
  return n;
}
static void say(const char *s) { sceIoWrite(2, s, length(s)); }
static void hex(char *at, u32 v) {
  for (int i = 7; i >= 0; i--, v >>= 4) at[i] = "0123456789abcdef"[v & 15];
}
static void say_count(const char *text, u32 n) {
  char line[64];
  u32 at = 0;
  while (text[at]) {
    line[at] = text[at];
    at++;
  }
  hex(line + at, n);
  line[at + 8] = '\n';
  line[at + 9] = 0;
  say(line);
}

/* Fills packets of the ring from the movie file. */
static s32 fill_ring(void *data, s32 packets, u32 fd) {
  s32 got = sceIoRead((s32)fd, data, (u32)packets * 2048);
  return got < 0 ? got : got / 2048;
}
/* The callback's address reaches the translator through data. */
static void *const g_callbacks[] = {(void *)fill_ring};

int main(void) {
  if (sceMpegInit() < 0) {
    say("movie: skipped\n");
    return 0;
  }
  g_fd = sceIoOpen("disc0:/PSP_GAME/USRDIR/movie/intro.pmf", 1, 0);
  if (g_fd < 0) {
    say("movie: no file\n");
    return 1;
  }
  sceMpegRingbufferConstruct(g_ring, RING_PACKETS, g_ring_data, sizeof g_ring_data, g_callbacks[0], (u32)g_fd);
  sceMpegCreate(g_handle, g_ring_data, 0x10000, g_ring, 0, 0, 0);
  u32 pictures = 0, video = 0, audio = 0, filled = 0, idle = 0;
  while (idle < 4) {
    s32 put = sceMpegRingbufferPut(g_ring, RING_PACKETS, RING_PACKETS);
    s32 took = 0;
    while (sceMpegGetAtracAu(g_handle, 0, g_au, &g_attr) == 0) {
      took = 1;
      audio++;
      g_pcm[2047] = 0x55555555u;
      g_pcm[2048] = 0x55555555u;
      sceMpegAtracDecode(g_handle, g_au, g_pcm, 0);
      if (g_pcm[2047] != 0x55555555u && g_pcm[2048] == 0x55555555u) filled++;
    }
    while (sceMpegGetAvcAu(g_handle, 0, g_au, &g_attr) == 0) {
      took = 1;
      video++;
      sceMpegAvcDecode(g_handle, g_au, WIDTH, &g_fb, &g_got);
      if (g_got == 1) {
        char line[] = "movie: picture 00 pixel 00000000\n";
        line[15] = (char)('0' + pictures / 10);
        line[16] = (char)('0' + pictures % 10);
        hex(line + 24, *(volatile u32 *)FRAME_BUFFER);
        say(line);
        pictures++;
      }
    }
    idle = (put <= 0 && !took) ? idle + 1 : 0;
  }
  sceMpegDelete(g_handle);
  sceIoClose(g_fd);
  say_count("movie: video units ", video);
  say_count("movie: audio units ", audio);
  say_count("movie: audio units filled ", filled);
  say_count("movie: pictures ", pictures);
  return 0;
}
