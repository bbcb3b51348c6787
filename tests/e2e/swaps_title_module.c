/* The smallest stand-in of the sibling disc's title module: a module named
   libtitle with a few functions, translated and compiled but never loaded, so
   the title replacements bind to it at start-up. */
#include "../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libtitle");

__attribute__((noinline)) int title_a(int x) { return x + 3; }
__attribute__((noinline)) int title_b(int x) { return x * 5; }

int main(void) { return title_a(1) + title_b(2); }
