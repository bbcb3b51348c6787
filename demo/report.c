/* Text lines for the demo's reports; a line longer than its buffer is cut. */
#include "report.h"

s32 sceIoWrite(s32 fd, const void *buf, u32 len);

static void put(Line *line, char c) {
  if (line->length < sizeof line->text - 1) line->text[line->length++] = c;
}

void line_char(Line *line, char c) { put(line, c); }

void line_text(Line *line, const char *text) {
  while (*text) put(line, *text++);
}

void line_start(Line *line, const char *text) {
  line->length = 0;
  line_text(line, text);
}

void line_decimal(Line *line, u32 value) {
  char digits[10];
  u32 n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) put(line, digits[--n]);
}

void line_hex(Line *line, u32 value) {
  for (int shift = 28; shift >= 0; shift -= 4) put(line, "0123456789abcdef"[(value >> shift) & 15]);
}

void line_send(Line *line, s32 fd) {
  line->text[line->length++] = '\n'; /* put() always leaves room for it */
  sceIoWrite(fd, line->text, line->length);
  line->length = 0;
}

void say(const char *text) {
  u32 n = 0;
  while (text[n]) n++;
  sceIoWrite(STDERR, text, n);
}
