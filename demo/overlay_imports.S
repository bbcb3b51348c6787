/* System functions the overlay calls. */
#include "../tests/guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
