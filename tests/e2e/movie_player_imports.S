/* System functions the movie player calls. */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x6A638D83, sceIoRead
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_FUNC IoFileMgrForUser, 0x810C4BC3, sceIoClose
  IMPORT_END IoFileMgrForUser
  IMPORT_LIB sceMpeg
  IMPORT_FUNC sceMpeg, 0x682A619B, sceMpegInit
  IMPORT_FUNC_STACK sceMpeg, 0xD8C5F121, sceMpegCreate, 3
  IMPORT_FUNC sceMpeg, 0x606A4649, sceMpegDelete
  IMPORT_FUNC_STACK sceMpeg, 0x37295ED8, sceMpegRingbufferConstruct, 2
  IMPORT_FUNC sceMpeg, 0xB240A59E, sceMpegRingbufferPut
  IMPORT_FUNC sceMpeg, 0xFE246728, sceMpegGetAvcAu
  IMPORT_FUNC sceMpeg, 0xE1CE83A7, sceMpegGetAtracAu
  IMPORT_FUNC_STACK sceMpeg, 0x0E3C2E9D, sceMpegAvcDecode, 1
  IMPORT_FUNC sceMpeg, 0x800C44DF, sceMpegAtracDecode
  IMPORT_END sceMpeg
