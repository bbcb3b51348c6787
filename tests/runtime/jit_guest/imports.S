/* System functions the compiler test module calls. */
#include "../../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
