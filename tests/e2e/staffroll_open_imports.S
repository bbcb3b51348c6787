/* System functions the staff-roll program calls. */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_FUNC IoFileMgrForUser, 0x810C4BC3, sceIoClose
  IMPORT_END IoFileMgrForUser
  IMPORT_LIB sceDisplay
  IMPORT_FUNC sceDisplay, 0x46F186C3, sceDisplayWaitVblankStartCB
  IMPORT_END sceDisplay
