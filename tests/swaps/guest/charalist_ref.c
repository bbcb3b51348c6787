/* The character-list module's binary search as plain C for the handheld, at
   the module's own offset: the original verify mode compares the replacement with. */
#include "../../guest/sdk/guest_module.h"

GUEST_MODULE_INFO("libcharalist_08EEB400");

int main(void) { return 0; }

#include "find_entry_ref.h"
