// The story module's archives: reading an archive file whole into the large
// story heap, building entry names, looking entries up by name, opening the
// main and language archives for the story phase, and binding every table
// of the module from them.
//
// Entry names are put together on the host from the module's texts and
// written into the guest buffers the game reads them from. The module's
// number format is applied to one integer by the small formatter here: a
// guest text never becomes a host format, and no further argument is read.
// Every text is cut to fit its buffer, and a text outside guest memory reads
// as empty.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "swaps/story/story_data.h"

namespace {

constexpr u32 kNidWaitFrame = 0xF1BC43DB, kNidFindEntry = 0xC6C15111, kNidLanguage = 0x31454993;
constexpr u32 kNidFileSize = 0xD2A768F4, kNidAllocate = 0x41AABF28, kNidStartRead = 0x8288EEBC,
              kNidRegisterBuffer = 0x4B0DABFA;
constexpr u32 kArchiveRead = 0x89B4, kLanguageIndex = 0xE3F4;
constexpr u32 kDevice = 3;  // the disc, for the size query and the read

// Name parts in the module image.
constexpr u32 kFolderOther = 0x199B8, kFolderPhase23 = 0x199CC, kFolderPhase4 = 0x199E0;
constexpr u32 kMainArchiveName = 0x19818, kLanguageArchiveName = 0x19824;
constexpr u32 kCharacterPrefix = 0x1982C, kTableExtension = 0x19838, kNumberFormat = 0x199F4;
constexpr u32 kCharacterTableSuffixes[5] = {0x19830, 0x19840, 0x19848, 0x1984C, 0x19850};
constexpr u32 kCharacterTableSetters[5] = {0x330, 0x350, 0x370, 0x390, 0x3B0};
constexpr u32 kValueListSuffix = 0x19858;
constexpr u32 kValueListSuffixes[4] = {0x1985C, 0x19860, 0x19864, 0x19858};
constexpr u32 kSetCharacterTables = 0x304;

constexpr u32 kNameSize = 32, kNameScratch = 48;            // entry names
constexpr u32 kTextNameSize = 64, kTextNameScratch = 80;    // text entry names
constexpr u32 kPathScratch = 512;
constexpr u32 kNumberSize = 16;  // the number's text, at most 15 characters

// A text put together on the host, cut to fit a guest buffer of size bytes
// (the terminating zero included).
struct NameText {
  char text[kTextNameSize];
  u32 len = 0, cap;
  explicit NameText(u32 size) : cap(std::min<u32>(size, kTextNameSize) - 1) { text[0] = 0; }
  void append(const char* s, u32 n) {
    for (u32 i = 0; i < n && s[i] && len < cap; ++i) text[len++] = s[i];
    text[len] = 0;
  }
  // A zero-terminated guest text; one outside guest memory is empty.
  void append_guest(u32 addr) {
    const u32 room = guest_room(addr);
    for (u32 i = 0; i < room && len < cap; ++i) {
      const char c = static_cast<char>(guest_read8(addr + i));
      if (!c) break;
      text[len++] = c;
    }
    text[len] = 0;
  }
};

// Clears size bytes at dest and writes the text there, within guest memory.
void put_text(u32 dest, const NameText& t, u32 size) {
  const u32 room = std::min(size, guest_room(dest));
  guest_zero(dest, room);
  guest_write(dest, t.text, std::min(t.len, room ? room - 1 : 0));
}

// --- the number format ---

bool integer_conversion(char c) { return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o'; }

// Formats value by the first integer conversion of the guest format text;
// "%%" gives "%", every other conversion is copied as written. At most 15
// characters.
void story_format_number(u32 format, u32 value, char out[kNumberSize]) {
  char fmt[64];
  u32 n = 0;
  for (u32 room = guest_room(format); n < room && n + 1 < sizeof fmt; ++n) {
    fmt[n] = static_cast<char>(guest_read8(format + n));
    if (!fmt[n]) break;
  }
  fmt[n] = 0;
  u32 len = 0;
  auto put = [&](const char* s, size_t count) {
    for (size_t i = 0; i < count && len + 1 < kNumberSize; ++i) out[len++] = s[i];
  };
  bool used = false;
  for (u32 i = 0; i < n;) {
    if (fmt[i] != '%') {
      put(&fmt[i++], 1);
      continue;
    }
    if (fmt[i + 1] == '%') {
      put("%", 1);
      i += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    u32 j = i + 1;
    char spec[32] = "%";
    u32 s = 1;
    while (j < n && strchr("-+ #0", fmt[j])) {
      if (s < 8) spec[s++] = fmt[j];
      ++j;
    }
    auto number = [&](u32 limit) {
      u32 v = 0;
      while (j < n && fmt[j] >= '0' && fmt[j] <= '9') v = std::min(v * 10 + static_cast<u32>(fmt[j++] - '0'), limit);
      return v;
    };
    const u32 width = number(40);
    bool has_precision = false;
    u32 precision = 0;
    if (j < n && fmt[j] == '.') {
      ++j;
      has_precision = true;
      precision = number(40);
    }
    while (j < n && strchr("hlLqjzt", fmt[j])) ++j;
    const char conversion = j < n ? fmt[j] : 0;
    const u32 end = conversion ? j + 1 : j;
    if (used || !integer_conversion(conversion)) {
      put(&fmt[i], end - i);
      i = end;
      continue;
    }
    used = true;
    s += static_cast<u32>(snprintf(spec + s, sizeof spec - s, "%u", width));
    if (has_precision) s += static_cast<u32>(snprintf(spec + s, sizeof spec - s, ".%u", precision));
    spec[s++] = conversion;
    spec[s] = 0;
    char text[96];
    const int written = conversion == 'd' || conversion == 'i'
                            ? snprintf(text, sizeof text, spec, static_cast<int>(value))
                            : snprintf(text, sizeof text, spec, value);
    put(text, written > 0 ? std::min<size_t>(static_cast<size_t>(written), sizeof text - 1) : 0);
    i = end;
  }
  out[len] = 0;
}

// --- entry names ---

// prefix, the text of number + 1, suffix 1 and 2 when not 0, then suffix 3.
void story_build_entry_name(SwapCtx* ctx, u32 dest, u32 prefix, u32 number, u32 suffix1, u32 suffix2,
                            u32 suffix3) {
  NameText name(kNameSize);
  name.append_guest(prefix);
  char digits[kNumberSize];
  story_format_number(swap_mod(ctx, kNumberFormat), number + 1, digits);
  name.append(digits, kNumberSize);
  if (suffix1) name.append_guest(suffix1);
  if (suffix2) name.append_guest(suffix2);
  name.append_guest(suffix3);
  put_text(dest, name, kNameSize);
}

u32 story_find_entry(SwapCtx* ctx, u32 archive, u32 prefix, u32 number, u32 suffix1, u32 suffix2, u32 suffix3) {
  GuestScratch name(ctx, kNameScratch);
  story_build_entry_name(ctx, name.addr, prefix, number, suffix1, suffix2, suffix3);
  return game_nid(ctx, kNidFindEntry, archive, name.addr);
}

u32 archives(const SwapCtx* ctx, u32 field) { return story_addr<StoryArchives>(ctx, field); }

// The current language's folder text; a word outside guest memory names none.
u32 language_folder(const SwapCtx* ctx) {
  const u32 at = swap_mod(ctx, story_language_folders) + 4 * guest_read32(archives(ctx, StoryArchives::language));
  return guest_room(at) >= 4 ? guest_read32(at) : 0;
}

// name, the language folder, the table extension; looked up in the language archive.
u32 story_find_text_entry(SwapCtx* ctx, u32 name) {
  GuestScratch buffer(ctx, kTextNameScratch);
  NameText text(kTextNameSize);
  text.append_guest(name);
  text.append_guest(language_folder(ctx));
  text.append_guest(swap_mod(ctx, kTableExtension));
  put_text(buffer.addr, text, kTextNameSize);
  return game_nid(ctx, kNidFindEntry, guest_read32(archives(ctx, StoryArchives::language_archive)), buffer.addr);
}

u32 phase_folder(const SwapCtx* ctx, u32 phase) {
  if (phase == 4) return swap_mod(ctx, kFolderPhase4);
  return swap_mod(ctx, phase == 2 || phase == 3 ? kFolderPhase23 : kFolderOther);
}

// --- reading an archive ---

// The path from the module's format and the argument; the read completes in ArchiveRead.
u32 story_read_archive(SwapCtx* ctx, u32 file) {
  for (u32 global : {story_read_buffer, story_read_size, story_read_done}) guest_write32(swap_mod(ctx, global), 0);
  GuestScratch path(ctx, kPathScratch);
  game_import(ctx, "sprintf", path.addr, swap_mod(ctx, story_path_format), file);
  const u32 size = game_nid(ctx, kNidFileSize, kDevice, path.addr);
  guest_write32(swap_mod(ctx, story_read_size), size);
  if (static_cast<s32>(size) <= 0) return 0;
  const u32 buffer = game_nid(ctx, kNidAllocate, story_word(ctx, story_heap_large), size);
  guest_write32(swap_mod(ctx, story_read_buffer), buffer);
  if (!buffer) return 0;
  game_nid(ctx, kNidStartRead, kDevice, path.addr, buffer, story_word(ctx, story_read_size),
           swap_mod(ctx, kArchiveRead), buffer);
  while (!story_word(ctx, story_read_done)) game_nid(ctx, kNidWaitFrame);
  return story_word(ctx, story_read_buffer);
}

// --- replacements ---

void story_read_archive_native(SwapCtx* ctx) { swap_ret(ctx, story_read_archive(ctx, swap_arg(ctx, 0))); }

void story_archive_read(SwapCtx* ctx) {
  game_nid(ctx, kNidRegisterBuffer, 0, story_word(ctx, story_read_buffer));
  guest_write32(swap_mod(ctx, story_read_done), 1);
}

void story_build_entry_name_native(SwapCtx* ctx) {
  u32 a[6];
  for (int i = 0; i < 6; ++i) a[i] = swap_arg(ctx, i);
  story_build_entry_name(ctx, a[0], a[1], a[2], a[3], a[4], a[5]);
}

void story_find_entry_native(SwapCtx* ctx) {
  u32 a[6];
  for (int i = 0; i < 6; ++i) a[i] = swap_arg(ctx, i);
  swap_ret(ctx, story_find_entry(ctx, a[0], a[1], a[2], a[3], a[4], a[5]));
}

void story_find_text_entry_native(SwapCtx* ctx) { swap_ret(ctx, story_find_text_entry(ctx, swap_arg(ctx, 0))); }

// Appends to the zero-terminated text at dest, within its 32 bytes.
void story_append_script_folder(SwapCtx* ctx) {
  const u32 dest = swap_arg(ctx, 0), phase = swap_arg(ctx, 1);
  const u32 room = std::min(kNameSize, guest_room(dest));
  u32 start = 0;
  while (start < room && guest_read8(dest + start)) ++start;
  if (start >= room) return;  // no end within the buffer: nothing fits
  NameText folder(room - start);
  folder.append_guest(phase_folder(ctx, phase));
  guest_write(dest + start, folder.text, folder.len + 1);
}

void story_build_entry_name_writes(SwapCtx* ctx, SwapRanges* ranges) { ranges->add(swap_arg(ctx, 0), kNameSize); }
constexpr SwapCollector story_append_script_folder_writes = story_build_entry_name_writes;  // the same buffer

void story_open_archives(SwapCtx* ctx) {
  const u32 phase = swap_arg(ctx, 0);
  GuestScratch buffers(ctx, kTextNameScratch);
  const u32 language_path = buffers.addr, main_path = buffers.addr + kNameSize;
  guest_zero(main_path, kNameSize);
  guest_zero(language_path, kNameSize);
  const u32 language = game_rel(ctx, kLanguageIndex, game_nid(ctx, kNidLanguage));
  guest_write32(archives(ctx, StoryArchives::language), language);
  NameText main(kNameSize), other(kNameSize);
  main.append_guest(phase_folder(ctx, phase));
  other.append_guest(phase_folder(ctx, phase));
  main.append_guest(swap_mod(ctx, kMainArchiveName));
  other.append_guest(language_folder(ctx));
  other.append_guest(swap_mod(ctx, kLanguageArchiveName));
  put_text(main_path, main, kNameSize);
  put_text(language_path, other, kNameSize);
  const u32 main_archive = story_read_archive(ctx, main_path);
  guest_write32(archives(ctx, StoryArchives::main), main_archive);
  if (!main_archive) return swap_ret(ctx, 0);  // the language archive is not tried
  const u32 language_archive = story_read_archive(ctx, language_path);
  guest_write32(archives(ctx, StoryArchives::language_archive), language_archive);
  swap_ret(ctx, language_archive ? 1 : 0);
}

// A table lookup: T a text entry of the language archive, M an entry of the main one.
enum Lookup : u8 { kNoLookup, T, M };
struct TableBind {
  u32 bind;
  struct {
    Lookup kind;
    u32 name;
  } args[3];
};
constexpr TableBind kTableBinds[] = {
    {0x7CA0, {{T, 0x19868}, {T, 0x19870}}},                 // BindSystemMessages
    {0x7CDC, {{M, 0x19878}, {T, 0x1988C}, {T, 0x19898}}},  // BindCharacterMessages
    {0x7D2C, {{M, 0x198A4}, {T, 0x198B8}, {T, 0x198C4}}},  // BindMapMessages
    {0x7D7C, {{M, 0x198D0}, {M, 0x198E0}}},                 // BindFieldTables
    {0xF8E8, {{M, 0x198F0}}},                               // BindItemTable
    {0x116CC, {{M, 0x198FC}}},                              // BindCardTable
    {0xF348, {{M, 0x19908}}},                               // BindMailTable
    {0xF354, {{T, 0x19914}, {T, 0x1991C}}},                 // BindMailTexts
    {0x12634, {{M, 0x19924}}},                              // BindLessonPlan
    {0x12640, {{M, 0x19938}}},                              // BindLessonScript
    {0x1264C, {{T, 0x19948}, {T, 0x19954}}},                // BindLessonTexts
    {0x13230, {{M, 0x19960}}},                              // BindMorningPlan
    {0x1323C, {{M, 0x19974}}},                              // BindMorningScript
    {0x13248, {{T, 0x19984}, {T, 0x19990}}},                // BindMorningTexts
};

// Whatever the lookups give is bound, as the game does; only the archives are tested.
void story_load_tables(SwapCtx* ctx) {
  const u32 main = guest_read32(archives(ctx, StoryArchives::main));
  if (!main || !guest_read32(archives(ctx, StoryArchives::language_archive))) return swap_ret(ctx, 0);
  const u32 prefix = swap_mod(ctx, kCharacterPrefix), extension = swap_mod(ctx, kTableExtension);
  for (u32 n = 0; n < kStoryCharacters; ++n) {
    for (u32 j = 0; j < 5; ++j) {
      const u32 entry = story_find_entry(ctx, main, prefix, n, 0, swap_mod(ctx, kCharacterTableSuffixes[j]), extension);
      game_rel(ctx, kCharacterTableSetters[j], n, entry);
    }
    u32 lists[4];
    for (u32 k = 0; k < 4; ++k)
      lists[k] = story_find_entry(ctx, main, prefix, n, swap_mod(ctx, kValueListSuffix),
                                  swap_mod(ctx, kValueListSuffixes[k]), extension);
    game_rel(ctx, kSetCharacterTables, n, lists[0], lists[1], lists[2], lists[3]);
  }
  for (const TableBind& b : kTableBinds) {
    u32 args[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (b.args[i].kind == T) args[i] = story_find_text_entry(ctx, swap_mod(ctx, b.args[i].name));
      if (b.args[i].kind == M) args[i] = game_nid(ctx, kNidFindEntry, main, swap_mod(ctx, b.args[i].name));
    }
    game_rel(ctx, b.bind, args[0], args[1], args[2]);
  }
  swap_ret(ctx, 1);
}

void swaps_init_story_f() {
  story_register("libstory.ReadArchive", 0x87FC, story_read_archive_native);
  story_register("libstory.ArchiveRead", kArchiveRead, story_archive_read);
  story_register("libstory.BuildEntryName", 0xF190, story_build_entry_name_native, 0, story_build_entry_name_writes);
  story_register("libstory.FindEntry", 0xF158, story_find_entry_native, 1);
  story_register("libstory.FindTextEntry", 0xF26C, story_find_text_entry_native, 1);
  story_register("libstory.AppendScriptFolder", 0xF0BC, story_append_script_folder, 0,
                 story_append_script_folder_writes);
  story_register("libstory.OpenArchives", 0xE770, story_open_archives);
  story_register("libstory.LoadTables", 0xE868, story_load_tables);
}
HM_STARTUP(swaps_init_story_f);

}  // namespace
