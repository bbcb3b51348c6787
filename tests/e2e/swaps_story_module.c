/* The smallest stand-in of the sibling disc's story module: a module named
   libstory with a few functions, translated and compiled but never loaded, so
   the story replacements bind to it at start-up. */
#include "../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libstory");

__attribute__((noinline)) int story_a(int x) { return x + 3; }
__attribute__((noinline)) int story_b(int x) { return x * 5; }

int main(void) { return story_a(1) + story_b(2); }
