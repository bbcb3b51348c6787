// Building a relocatable module's memory image from its disc file: the ELF
// header, the first program header, relocation sections and imported variables.
// Every read from the file and the image is bounds-checked: disc files are
// outside input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/guest.h"

inline constexpr u32 kRelocSectionType = 0x700000A0;
inline constexpr size_t kModuleNameBytes = 28;  // in the module information, after attributes and version

// The loader's key for a path: lower-cased, '/' separators, device and leading
// '/' removed, one leading "psp_game/" removed.
std::string module_key(std::string_view path);

// The module information's offset in the image. p_paddr holds it as an image
// offset; some toolchains store the file offset there instead (p_offset more),
// so when the record there does not look real and the one p_offset lower
// does, that one is taken.
u32 module_info_offset(const std::vector<u8>& image, u32 base, u32 p_paddr, u32 p_offset);

// Builds the image for a base; false when the file does not fit the format or its
// memory size is not expected_memsz (checked before the image is allocated).
// *refused_memsz is the file's memory size when that refused it, else 0;
// on success *modinfo_off is the module information's offset in the image.
bool build_module_image(const u8* file, size_t file_len, u32 base, u32 expected_memsz, std::vector<u8>* image,
                        u32* modinfo_off, u32* refused_memsz);

// Patches imported variables with the addresses of exports of modules already registered.
void apply_var_imports(std::vector<u8>& image, u32 base, u32 modinfo_off);
