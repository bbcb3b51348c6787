/* System functions the font scene calls (NID: first four bytes of the SHA-1 of the name). */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
  IMPORT_LIB sceGe_user
  IMPORT_FUNC sceGe_user, 0xE47E40E4, sceGeEdramGetAddr
  IMPORT_FUNC sceGe_user, 0xAB49E76A, sceGeListEnQueue
  IMPORT_FUNC sceGe_user, 0xB287BD61, sceGeDrawSync
  IMPORT_END sceGe_user
  IMPORT_LIB sceDisplay
  IMPORT_FUNC sceDisplay, 0x289D82FE, sceDisplaySetFrameBuf
  IMPORT_FUNC sceDisplay, 0x46F186C3, sceDisplayWaitVblankStartCB
  IMPORT_END sceDisplay
  IMPORT_LIB sceLibFont
  IMPORT_FUNC sceLibFont, 0x67F17ED7, sceFontNewLib
  IMPORT_FUNC sceLibFont, 0xA834319D, sceFontOpen
  IMPORT_FUNC sceLibFont, 0xDCC80C2F, sceFontGetCharInfo
  IMPORT_FUNC sceLibFont, 0x980F4895, sceFontGetCharGlyphImage
  IMPORT_END sceLibFont
