/* The boot program of a disc with the sibling serial: says that it ran, then
   ends. The native replacements are enabled (or not) before it is loaded. */
#include "../guest/sdk/guest_module.h"

int sceIoWrite(int fd, const void *buf, unsigned len);

GUEST_MODULE_INFO("SwapsBoot");

int main(void) {
  static const char text[] = "swaps boot: ok\n";
  sceIoWrite(1, text, sizeof text - 1);
  return 0;
}
