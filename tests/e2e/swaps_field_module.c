/* The smallest stand-in of the sibling disc's field module: a module named
   libfield with a few functions, translated and compiled but never loaded, so
   the field replacements bind to it at start-up. */
#include "../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libfield");

__attribute__((noinline)) int field_a(int x) { return x + 1; }
__attribute__((noinline)) int field_b(int x) { return x * 2; }

int main(void) { return field_a(1) + field_b(2); }
