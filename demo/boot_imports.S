/* System functions the demo calls (NID: first four bytes of the SHA-1 of the name). */
#include "../tests/guest/sdk/guest_imports.inc"
  IMPORT_LIB ThreadManForUser
  IMPORT_FUNC ThreadManForUser, 0x446D8DE6, sceKernelCreateThread
  IMPORT_FUNC ThreadManForUser, 0xF475845D, sceKernelStartThread
  IMPORT_FUNC ThreadManForUser, 0x278C0DF5, sceKernelWaitThreadEnd
  IMPORT_FUNC ThreadManForUser, 0xCEADEB47, sceKernelDelayThread
  IMPORT_FUNC ThreadManForUser, 0xD6DA4BA1, sceKernelCreateSema
  IMPORT_FUNC ThreadManForUser, 0x3F53E640, sceKernelSignalSema
  IMPORT_FUNC ThreadManForUser, 0x4E3A1105, sceKernelWaitSema
  IMPORT_FUNC ThreadManForUser, 0x55C20A00, sceKernelCreateEventFlag
  IMPORT_FUNC ThreadManForUser, 0x1FB15A32, sceKernelSetEventFlag
  IMPORT_FUNC ThreadManForUser, 0x402FCF22, sceKernelWaitEventFlag
  IMPORT_FUNC ThreadManForUser, 0x8125221D, sceKernelCreateMbx
  IMPORT_FUNC ThreadManForUser, 0xE9B3061E, sceKernelSendMbx
  IMPORT_FUNC ThreadManForUser, 0x0D81716A, sceKernelPollMbx
  IMPORT_END ThreadManForUser
  IMPORT_LIB ModuleMgrForUser
  IMPORT_FUNC ModuleMgrForUser, 0x977DE386, sceKernelLoadModule
  IMPORT_FUNC ModuleMgrForUser, 0x50F0C1EC, sceKernelStartModule
  IMPORT_END ModuleMgrForUser
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x6A638D83, sceIoRead
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_FUNC IoFileMgrForUser, 0x810C4BC3, sceIoClose
  IMPORT_END IoFileMgrForUser
