// Without Windows there are no key names, and the host's hot keys are the
// window's fixed nine: F3, F4, F5, F7, F8, P, F9, F11 and the key left of 1.
#ifndef _WIN32
#include <algorithm>

#include "extensions/plugins.h"

bool toggle_is_host_key(int vk) {
  const int keys[] = {0x72, 0x73, 0x74, 0x76, 0x77, 0x50, 0x78, 0x7A, 0xC0};
  return std::find(std::begin(keys), std::end(keys), vk) != std::end(keys);
}

std::wstring toggle_key_name(int) { return std::wstring(); }
#endif
