/* The second DLL of a test plug-in: it sits only in the plug-in's own folder. */
#include <stdint.h>

__declspec(dllexport) int32_t helper_value(void) { return 42; }
