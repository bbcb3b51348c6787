/* System functions the boot program calls (NID: first four bytes of the SHA-1 of the name). */
#include "../guest/sdk/guest_imports.inc"
  IMPORT_LIB IoFileMgrForUser
  IMPORT_FUNC IoFileMgrForUser, 0x42EC03AC, sceIoWrite
  IMPORT_END IoFileMgrForUser
/* Imported only: the translator must name them, so that swaps find them by name. */
  IMPORT_LIB SysclibForUser
  IMPORT_FUNC SysclibForUser, 0x7661E728, sprintf
  IMPORT_FUNC SysclibForUser, 0x52DF196C, strlen
  IMPORT_END SysclibForUser
