/* Module information and export table of a guest test module. */
#ifndef GUEST_MODULE_H
#define GUEST_MODULE_H

typedef struct {
  unsigned short attr;
  unsigned char version[2];
  char name[28];
  const void *gp;
  const void *ent_top, *ent_end, *stub_top, *stub_end;
} GuestModuleInfo;

/* Export library entry: name (0 for the system library), version, attributes,
   length in words, variable count, function count, table of NIDs followed by addresses. */
typedef struct {
  const char *name;
  unsigned short version, attr;
  unsigned char len, nvars;
  unsigned short nfuncs;
  const void *const *table;
} GuestExportLib;

extern char _gp[], __lib_ent_top[], __lib_ent_bottom[], __lib_stub_top[], __lib_stub_bottom[];

#define GUEST_MODULE_INFO(name_)                                                                  \
  const GuestModuleInfo module_info __attribute__((section(".rodata.sceModuleInfo"), used)) = { \
      0, {1, 1}, name_, _gp, __lib_ent_top, __lib_ent_bottom, __lib_stub_top, __lib_stub_bottom}

#define GUEST_NID(n) ((const void *)(n))
/* The system library exports module_start and module_info; further libraries by name. */
#define GUEST_EXPORT_LIB(var_, libname_, nfuncs_, nvars_, table_)                           \
  const GuestExportLib var_ __attribute__((section(".lib.ent"), used)) = {libname_, 0x0011, \
                                                                         0x0001, 4, nvars_, nfuncs_, table_}

#define GUEST_NID_MODULE_START 0xD632ACDBu
#define GUEST_NID_MODULE_INFO 0xF01D73A7u

#endif
