/* System functions the mods probe calls. */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x6A638D83, sceIoRead
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_FUNC IoFileMgrForUser, 0x810C4BC3, sceIoClose
  IMPORT_FUNC IoFileMgrForUser, 0x68963324, sceIoLseek32
  IMPORT_END IoFileMgrForUser
