/* The duel-record module's pure helpers written as plain C for the handheld,
   placed at the module's own offsets (the PLACE list in tests/swaps/tests.cmake):
   the originals verify mode compares the replacements with. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libduelrecord_08EEB400");

int main(void) { return 0; }

__attribute__((noinline)) int rec_compare_slots(const unsigned short *a, const unsigned short *b) {
  return (int)*a - (int)*b;
}

#include "find_entry_ref.h"
