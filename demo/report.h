/* Lines the demo writes to a descriptor: built piece by piece, sent whole. */
#ifndef DEMO_REPORT_H
#define DEMO_REPORT_H

typedef unsigned int u32;
typedef int s32;

#define STDERR 2

typedef struct {
  char text[120];
  u32 length;
} Line;

void line_start(Line *line, const char *text);
void line_text(Line *line, const char *text);
void line_char(Line *line, char c);
void line_decimal(Line *line, u32 value);
void line_hex(Line *line, u32 value); /* eight digits, lower case */
void line_send(Line *line, s32 fd);   /* appends the newline */

/* A fixed text on the error descriptor. */
void say(const char *text);

#endif
