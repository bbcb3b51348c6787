/* System functions the demo calls (NID: first four bytes of the SHA-1 of the name);
   those with more than four arguments get their stacked ones moved to t0.. first. */
#include "../tests/guest/sdk/guest_imports.inc"
  IMPORT_LIB ThreadManForUser
  IMPORT_FUNC_STACK ThreadManForUser, 0x446D8DE6, sceKernelCreateThread, 2
  IMPORT_FUNC ThreadManForUser, 0xF475845D, sceKernelStartThread
  IMPORT_FUNC ThreadManForUser, 0x278C0DF5, sceKernelWaitThreadEnd
  IMPORT_FUNC ThreadManForUser, 0xCEADEB47, sceKernelDelayThread
  IMPORT_FUNC_STACK ThreadManForUser, 0xD6DA4BA1, sceKernelCreateSema, 1
  IMPORT_FUNC ThreadManForUser, 0x3F53E640, sceKernelSignalSema
  IMPORT_FUNC ThreadManForUser, 0x4E3A1105, sceKernelWaitSema
  IMPORT_FUNC ThreadManForUser, 0x55C20A00, sceKernelCreateEventFlag
  IMPORT_FUNC ThreadManForUser, 0x1FB15A32, sceKernelSetEventFlag
  IMPORT_FUNC_STACK ThreadManForUser, 0x402FCF22, sceKernelWaitEventFlag, 1
  IMPORT_FUNC ThreadManForUser, 0x8125221D, sceKernelCreateMbx
  IMPORT_FUNC ThreadManForUser, 0xE9B3061E, sceKernelSendMbx
  IMPORT_FUNC ThreadManForUser, 0x0D81716A, sceKernelPollMbx
  IMPORT_END ThreadManForUser
  IMPORT_LIB ModuleMgrForUser
  IMPORT_FUNC ModuleMgrForUser, 0x977DE386, sceKernelLoadModule
  IMPORT_FUNC_STACK ModuleMgrForUser, 0x50F0C1EC, sceKernelStartModule, 1
  IMPORT_END ModuleMgrForUser
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_FUNC IoFileMgrForUser, 0x6A638D83, sceIoRead
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_FUNC IoFileMgrForUser, 0x810C4BC3, sceIoClose
  IMPORT_END IoFileMgrForUser
  IMPORT_LIB StdioForUser
  IMPORT_FUNC StdioForUser, 0xA6BAB2E9, sceKernelStdout
  IMPORT_END StdioForUser
  IMPORT_LIB UtilsForUser
  IMPORT_FUNC UtilsForUser, 0x79D1C3FA, sceKernelDcacheWritebackAll
  IMPORT_END UtilsForUser
  IMPORT_LIB sceCtrl
  IMPORT_FUNC sceCtrl, 0x1F4011E6, sceCtrlSetSamplingMode
  IMPORT_FUNC sceCtrl, 0x1F803938, sceCtrlReadBufferPositive
  IMPORT_END sceCtrl
  IMPORT_LIB sceGe_user
  IMPORT_FUNC sceGe_user, 0xE47E40E4, sceGeEdramGetAddr
  IMPORT_FUNC sceGe_user, 0xAB49E76A, sceGeListEnQueue
  IMPORT_FUNC sceGe_user, 0xB287BD61, sceGeDrawSync
  IMPORT_END sceGe_user
  IMPORT_LIB sceDisplay
  IMPORT_FUNC sceDisplay, 0x0E20F177, sceDisplaySetMode
  IMPORT_FUNC sceDisplay, 0x289D82FE, sceDisplaySetFrameBuf
  IMPORT_FUNC sceDisplay, 0x46F186C3, sceDisplayWaitVblankStartCB
  IMPORT_END sceDisplay
