/*
 * Builds the texture-pack index, which maps a 32-bit texture key to its replacement candidates,
 * each a pack path with a selector. index_read_folder registers the pack folder first. It then
 * fills g_tex_index from the pack's textures.ini [hashes] lines or, when that file is absent, from
 * a recursive walk that indexes key-named PNGs, and adds textures_anime.ini on top for card style
 * 1. tex_index_build_from does this for each folder in order and then derives g_tex_variants. The
 * registered pack roots survive tex_index_clear and are guarded by their own mutex, so
 * tex_pack_file_allowed can check a path on any thread when the file is read.
 */
#include "textures/tex_index.h"

#include <cstring>
#include <filesystem>
#include <mutex>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "runtime/safe_files.h"
#include "textures/tex_platform.h"

// Candidates per key: an ini line adds one per selector, while a key-named PNG replaces the whole
// list with one candidate.
std::unordered_map<uint32_t, std::vector<TexIndexEntry>> g_tex_index;
// Keys whose candidates name more than one distinct file, rebuilt by index_find_variants after
// every build.
std::unordered_set<uint32_t> g_tex_variants;
std::atomic<bool> g_tex_repl_active{false};

namespace {

constexpr int kRefusedLogMax = 10;
// Shared by both refusal logs; tex_index_clear resets it, so each index logs at most ten refusals.
std::atomic<int> g_refused_logged{0};

// Each pack folder indexed and the folder it resolves to: the texture workers
// hold every PNG they read to its pack's resolved folder.
struct PackRoot {
  std::wstring folder, resolved;
};
std::mutex g_pack_roots_lock;
// Roots are only added or updated, never removed, so a folder indexed earlier stays readable after
// the index is cleared.
std::vector<PackRoot> g_pack_roots;

// Returns -1 for any non-hex character, which makes read_hex reject the whole field.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads n digits from index from, most significant first. For example, "0000abcd" gives 0xabcd.
// Callers check the length first, because no bounds are checked here.
template <class S>
bool read_hex(const S& s, size_t from, size_t n, uint32_t* out) {
  uint32_t v = 0;
  for (size_t i = from; i < from + n; i++) {
    int d = hex_value(int(s[i]));
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *out = v;
  return true;
}

std::wstring path_wide(const std::filesystem::path& p) {
#ifdef _WIN32
  return p.wstring();
#else
  return tex_wide(p.string());
#endif
}

// Counts every refusal, even unlogged ones, so only the first ten calls answer true.
bool refusal_to_log() { return g_refused_logged.fetch_add(1) < kRefusedLogMax; }

void log_refused(const std::string& path) {
  if (refusal_to_log()) std::fprintf(stderr, "[texturas] caminho fora do pacote ignorado no indice: %s\n", path.c_str());
}

// A file the index names may be missing (it then fails when loaded), but one
// that exists must be no link and resolve to its place in the pack.
bool missing_or_in_place(const std::wstring& folder, const std::wstring& resolved, const std::wstring& rel) {
  const FsPlace place = fs_entry_place(folder, resolved, rel);
  return place == FsPlace::kInPlace || place == FsPlace::kMissing;
}

// The resolved form is taken before the lock. Registering a folder again only refreshes its
// resolved path, so each folder appears once.
void register_pack_root(const std::wstring& folder) {
  const std::wstring resolved = tex_final_path(folder);
  std::lock_guard<std::mutex> lock(g_pack_roots_lock);
  for (PackRoot& r : g_pack_roots)
    if (r.folder == folder) {
      r.resolved = resolved;
      return;
    }
  g_pack_roots.push_back(PackRoot{folder, resolved});
}

// The pack whose folder holds path, its resolved folder, and path below it.
bool pack_root_of(const std::wstring& path, std::wstring* folder, std::wstring* resolved, std::wstring* rel) {
  std::lock_guard<std::mutex> lock(g_pack_roots_lock);
  for (const PackRoot& r : g_pack_roots) {
    const size_t n = r.folder.size();
    // The match must be followed by a backslash and at least one more character. For example, root
    // "P" and path "P\a.png" give rel "a.png", while "P2\a.png" does not match root "P".
    if (path.size() > n + 1 && path.compare(0, n, r.folder) == 0 && path[n] == L'\\') {
      *folder = r.folder;
      *resolved = r.resolved;
      *rel = path.substr(n + 1);
      // An empty resolved folder means the root could not be opened when registered, so nothing
      // under it is allowed.
      return !resolved->empty();
    }
  }
  return false;
}

}  // namespace

uint64_t tex_hash(const void* bytes, size_t len) { return XXH64(bytes, len, kTexHashSeed); }

bool tex_repl_active() { return g_tex_repl_active.load(); }

bool tex_key_has_variants(uint32_t key) { return g_tex_variants.count(key) != 0; }

bool pack_relative_path_safe(const std::string& path) {
  return name_fault(tex_wide(path), NameForm::kRelative) == nullptr;
}

// Expected layout: 24 hex digits (ignored field, selector, key), then optional text, "=" and the
// path. A UTF-8 byte-order mark is dropped first, so the first line still parses.
IniLine texini_parse_line(const std::string& raw, bool in_hashes, IniEntry* out) {
  std::string line = raw;
  if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) line.erase(0, 3);
  if (line.empty() || line[0] == '#' || line[0] == ';') return IniLine::kIgnored;
  // Any other bracketed header closes the hashes section, which stops later entries from counting.
  if (line[0] == '[') return line.compare(0, 8, "[hashes]") == 0 ? IniLine::kSectionOpen : IniLine::kSectionClose;
  // Lines shorter than the 24 hex digits, or outside the hashes section, are skipped without
  // parsing.
  if (!in_hashes || line.size() < 24) return IniLine::kIgnored;
  uint32_t ignored = 0, selector = 0, key = 0;
  if (!read_hex(line, 0, 8, &ignored) || !read_hex(line, 8, 8, &selector) || !read_hex(line, 16, 8, &key))
    return IniLine::kIgnored;
  // The search starts after the digits, so anything between them and "=" is ignored.
  size_t eq = line.find('=', 24);
  if (eq == std::string::npos) return IniLine::kIgnored;
  size_t b = eq + 1, e = line.size();
  while (b < e && line[b] == ' ') b++;
  while (e > b && line[e - 1] == ' ') e--;
  std::string path = line.substr(b, e - b);
  // "none" is treated the same as an empty path: the key gets no replacement.
  if (path.empty() || path == "none") return IniLine::kIgnored;
  // Separators are unified before the safety check, so "a/../b" is judged in the same form that is
  // indexed.
  for (char& c : path)
    if (c == '/') c = '\\';
  if (!pack_relative_path_safe(path)) {
    log_refused(path);
    return IniLine::kRefusedPath;
  }
  *out = IniEntry{key, selector, path};
  return IniLine::kEntry;
}

// Accepts 12 characters (8 digits plus ".png") or 28 (24 digits plus ".png"). The extension is
// compared case-insensitively.
bool png_name_parse(const std::wstring& name, uint32_t* key, uint32_t* selector) {
  if (name.size() != 12 && name.size() != 28) return false;
  const size_t stem = name.size() - 4;
  static const wchar_t kExt[] = L".png";
  for (size_t i = 0; i < 4; i++) {
    wchar_t c = name[stem + i];
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
    if (c != kExt[i]) return false;
  }
  // An 8-digit name is the key alone, for example "0123ABCD.png" gives key 0x0123abcd, and its
  // selector is 0xFFFFFFFF.
  if (stem == 8) {
    *selector = 0xFFFFFFFF;
    return read_hex(name, 0, 8, key);
  }
  uint32_t ignored = 0;
  // A 24-digit name follows the ini order: an ignored field, then the selector, then the key.
  return read_hex(name, 0, 8, &ignored) && read_hex(name, 8, 8, selector) && read_hex(name, 16, 8, key);
}

// A later entry with the same key and selector overwrites the path. This lets later packs and the
// anime list override earlier lines without adding duplicates.
void index_add_entry(uint32_t key, uint32_t selector, const std::wstring& path) {
  std::vector<TexIndexEntry>& slot = g_tex_index[key];
  bool replaced = false;
  for (TexIndexEntry& e : slot)
    if (e.selector == selector) {
      e.path = path;
      replaced = true;
    }
  if (!replaced) slot.push_back(TexIndexEntry{path, selector});
}

// Unlike index_add_entry, this drops every earlier candidate of the key, including ones from
// earlier packs' ini files.
void index_set_png(uint32_t key, uint32_t selector, const std::wstring& path) {
  g_tex_index[key] = {TexIndexEntry{path, selector}};
}

void texini_read_stream(const std::wstring& folder, FILE* f, uint64_t* count) {
  char buf[kIndexLineBytes];
  bool in_hashes = false;
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    IniEntry e;
    switch (texini_parse_line(line, in_hashes, &e)) {
      case IniLine::kSectionOpen: in_hashes = true; break;
      case IniLine::kSectionClose: in_hashes = false; break;
      case IniLine::kEntry: {
        // Where the file really leads is checked when it is read (a file
        // link is seen only by opening it): indexing stays one read of the list.
        index_add_entry(e.key, e.selector, folder + L"\\" + tex_wide(e.path));
        // Counts every accepted line, even one that overrode an earlier candidate.
        ++*count;
        break;
      }
      default: break;
    }
  }
}

void texini_read_hashes(const std::wstring& folder, const wchar_t* name, uint64_t* count) {
  FILE* f = fs_open_read_inside(folder, name);
  // A missing file, or one fs_open_read_inside refuses, adds nothing and reports nothing.
  if (!f) return;
  texini_read_stream(folder, f, count);
  std::fclose(f);
}

void pack_scan_pngs(const std::wstring& folder, uint64_t* count) {
  namespace fs = std::filesystem;
  std::wstring host = folder;
#ifndef _WIN32
  for (wchar_t& c : host)
    if (c == L'\\') c = L'/';
  const fs::path root(tex_utf8(host));
#else
  const fs::path root(host);
#endif
  // The pack's resolved folder, against which each subfolder's own resolution is compared.
  const std::wstring resolved = tex_final_path(folder);
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Relative to the walk's root, so name_fault judges only the part below the pack.
    std::wstring rel = path_wide(it->path().lexically_relative(root));
    for (wchar_t& c : rel)
      if (c == L'/') c = L'\\';
    const std::wstring path = folder + L"\\" + rel;
    if (name_fault(rel, NameForm::kRelative)) {
      log_refused(tex_utf8(rel));
      // Stops the walk from descending into a refused entry, and skips indexing it.
      it.disable_recursion_pending();
      continue;
    }
    // A link is looked at before anything asks what it leads to (the entry's type
    // follows it): it is neither walked nor indexed.
    if (fs_is_link(path)) {
      log_refused(tex_utf8(rel));
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec)) {
      // A folder that still resolves elsewhere is not walked either.
      if (!tex_same_path(tex_final_path(path), resolved + L"\\" + rel)) {
        log_refused(tex_utf8(rel));
        it.disable_recursion_pending();
      }
      continue;
    }
    uint32_t key = 0, selector = 0;
    // Anything that is neither a folder nor a regular file, such as a device or socket, is
    // skipped.
    if (!it->is_regular_file(ec)) continue;
    if (!png_name_parse(path_wide(it->path().filename()), &key, &selector)) continue;
    index_set_png(key, selector, path);  // a file link Wine does not show is refused when it is read
    ++*count;
  }
}

void index_read_folder(const std::wstring& folder, int card_style, uint64_t* count) {
  register_pack_root(folder);
  // An ini file takes precedence: when it exists, the pack's loose PNGs are not scanned at all.
  if (tex_file_exists(folder + L"\\textures.ini"))
    texini_read_hashes(folder, L"textures.ini", count);
  else
    pack_scan_pngs(folder, count);
  if (card_style == 1 && tex_file_exists(folder + L"\\textures_anime.ini"))
    texini_read_hashes(folder, L"textures_anime.ini", count);
}

void index_find_variants() {
  g_tex_variants.clear();
  for (const auto& [key, list] : g_tex_index)
    for (const TexIndexEntry& e : list)
      if (e.path != list.front().path) {
        g_tex_variants.insert(key);
        break;
      }
}

bool tex_pack_file_allowed(const std::wstring& path) {
  std::wstring folder, resolved, rel;
  // Both failures fall through to the log: a path outside every registered root, and an existing
  // entry that is a link or resolves elsewhere.
  if (pack_root_of(path, &folder, &resolved, &rel) && missing_or_in_place(folder, resolved, rel)) return true;
  if (refusal_to_log())
    std::fprintf(stderr, "[texturas] %s e um link ou leva para fora do pacote (nao lido)\n",
                 tex_utf8(rel.empty() ? path : rel).c_str());
  return false;
}

void tex_index_clear() {
  g_tex_index.clear();
  g_tex_variants.clear();
  // Pack roots are not cleared here, so tex_pack_file_allowed keeps accepting files from folders
  // indexed before.
  g_refused_logged = 0;  // each new index logs its own refusals
}

void tex_index_build_from(const std::vector<std::wstring>& folders, int card_style) {
  // Folders are read in load order, so on equal key and selector a later folder overrides an
  // earlier one.
  for (const std::wstring& folder : folders) {
    uint64_t count = 0;
    index_read_folder(folder, card_style, &count);
    std::fprintf(stderr, "[texturas] %s: %zu substituicao(oes)\n", tex_utf8(folder).c_str(), size_t(count));
  }
  index_find_variants();
  if (!g_tex_index.empty())
    std::fprintf(stderr, "[texturas] %zu textura(s) com variantes por paleta (escolha pela cor)\n",
                 g_tex_variants.size());
}

void tex_index_build() { tex_index_build_from(tex_mod_folders(), tex_card_style()); }
