/* System functions the audio program calls. */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB sceAudio
  IMPORT_FUNC sceAudio, 0x5EC81C55, sceAudioChReserve
  IMPORT_FUNC sceAudio, 0x136CAF51, sceAudioOutputBlocking
  IMPORT_END sceAudio
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
