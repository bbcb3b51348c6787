/* The demo's second module: started by the boot program, it says hello and
   hands a status back. */
#include "../tests/guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceIoWrite(s32 fd, const void *buf, u32 len);

GUEST_MODULE_INFO("HallowmereDemoOverlay");

int main(u32 arg_size, void *arg) {
  static const char text[] = "demo: overlay started\n";
  sceIoWrite(2, text, sizeof text - 1);
  return 7;
}

static const void *const g_sys_table[] = {GUEST_NID(GUEST_NID_MODULE_START), GUEST_NID(GUEST_NID_MODULE_INFO),
                                          (const void *)main, &module_info};
GUEST_EXPORT_LIB(g_sys_exports, 0, 1, 1, g_sys_table);
