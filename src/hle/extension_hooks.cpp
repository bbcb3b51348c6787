/*
 * Gives every extension hook a do-nothing default, so that before start-up no disc file is
 * replaced, no directory sector is patched and no disc open or save is reported.
 */
#include "hle/extension_hooks.h"

namespace {

bool no_replacement(uint32_t, FILE**, int64_t*, uint64_t*) { return false; }
bool no_replacement_size(uint32_t, uint64_t*) { return false; }
void no_dir_patches(uint32_t, uint8_t*, uint32_t) {}
void nobody_watches_opens(uint32_t) {}
void nobody_watches_saves(const uint8_t*, size_t, int) {}

}  // namespace

// Both lookups answer false, which leaves the output pointers unwritten.
DiscFileReplacements g_disc_file_replacements = {no_replacement, no_replacement_size, no_dir_patches};
void (*g_on_disc_file_open)(uint32_t first_sector) = nobody_watches_opens;
void (*g_on_save_data)(const uint8_t* data, size_t size, int loaded) = nobody_watches_saves;
