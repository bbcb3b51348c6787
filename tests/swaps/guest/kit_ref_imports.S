/* The library formatter, imported by its NID only: the translator names it. */
#include "../../guest/sdk/guest_imports.inc"
  IMPORT_LIB SysclibForUser
  IMPORT_FUNC SysclibForUser, 0x7661E728, sprintf
  IMPORT_END SysclibForUser
