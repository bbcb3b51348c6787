/* A guest module for the compiler tests: one exported function that calls a
   system function, so the translated code goes back through psp_call. */
#include "../../guest/sdk/guest_module.h"

typedef unsigned int u32;
typedef int s32;

s32 sceIoWrite(s32 fd, const void *buf, u32 len);

GUEST_MODULE_INFO("JitProbe");

int jit_probe(int x) { return sceIoWrite(x, 0, 5) + 1000; }

int main(u32 arg_size, void *arg) { return 0; }

static const void *const g_sys_table[] = {GUEST_NID(GUEST_NID_MODULE_START), GUEST_NID(GUEST_NID_MODULE_INFO),
                                          (const void *)main, &module_info};
GUEST_EXPORT_LIB(g_sys_exports, 0, 1, 1, g_sys_table);

static const void *const g_probe_table[] = {GUEST_NID(0x7E5A0001), (const void *)jit_probe};
GUEST_EXPORT_LIB(g_probe_exports, "JitProbe", 1, 0, g_probe_table);
