/* System functions the crash program calls. */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
