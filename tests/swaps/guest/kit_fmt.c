/* A variadic formatter in another module, exported by NID: writes 256 bytes.
   Built for the handheld's calling convention, so its variadic arguments spill
   into its own frame and never into the caller's stack. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libkitfmt");

typedef unsigned int gu32;
typedef __builtin_va_list va_list;

int main(void) { return 0; }

/* count words follow; byte i of buf is i * 13 + sum + word[i % count]. Returns the sum. */
gu32 kit_format(unsigned char *buf, gu32 count, ...) {
  gu32 words[6], sum = 0;
  va_list ap;
  __builtin_va_start(ap, count);
  for (gu32 i = 0; i < count && i < 6; i++) {
    words[i] = __builtin_va_arg(ap, gu32);
    sum += words[i];
  }
  __builtin_va_end(ap);
  if (count == 0 || count > 6) return 0;
  for (gu32 i = 0; i < 256; i++) buf[i] = (unsigned char)(i * 13u + sum + words[i % count]);
  return sum;
}

static const void *const g_fmt_table[] = {GUEST_NID(0x4B17F0A7), (const void *)kit_format};
GUEST_EXPORT_LIB(g_fmt_exports, "KitFmtLib", 1, 0, g_fmt_table);
