#include "../sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x109F50BC, sceIoOpen
  IMPORT_END IoFileMgrForUser

  IMPORT_LIB ThreadManForUser
  IMPORT_FUNC ThreadManForUser, 0x446D8DE6, sceKernelCreateThread
  IMPORT_VAR ThreadManForUser, 0x5E1F7A00, shared_counter
  IMPORT_END ThreadManForUser
