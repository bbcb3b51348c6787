// The parts of the file-system layer that are the same on every platform: the
// judgement of names by their text, path comparisons, the checks on resolved
// paths and the safe writer's steps.
#include <algorithm>
#include <atomic>
#include <string_view>

#include "runtime/ascii.h"
#include "runtime/safe_files.h"

FsWatcher g_fs_watcher = nullptr;

namespace {

constexpr int kTemporaryTries = 16;
constexpr size_t kEditedFileMax = 16u << 20;  // a settings file is far smaller

// Each attempt takes the next number, even one whose creation fails, so fs_temporaries_made counts
// attempts; atomic, so concurrent writers draw distinct numbers.
std::atomic<uint32_t> g_temporaries{0};

// Only ASCII letters fold, and '/' folds to '\', so separators of either kind compare equal.
wchar_t folded(wchar_t c) {
  if (c == L'/') return L'\\';
  return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
}

size_t last_separator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

void log_refused_link(const std::wstring& path) {
  fprintf(stderr, "[arquivos] %s e um link ou fica fora da sua pasta (nao gravado)\n", mods_utf8(path).c_str());
}

// A new temporary beside path holding bytes; empty when no name could be taken.
std::wstring create_temporary(const std::wstring& path, const std::string& bytes) {
  for (int i = 0; i < kTemporaryTries; i++) {
    const std::wstring name = fs_temporary_name(path, g_temporaries.fetch_add(1));
    if (fs_create_new(name, bytes)) return name;
  }
  return std::wstring();
}

// A path that exists but is not plain is refused untouched; otherwise the bytes go into a
// temporary, edit runs on it when given, and it moves over path. Short-circuiting skips each later
// step after a failure, and a temporary that was created is deleted.
bool replace_through_temporary(const std::wstring& path, const std::string& bytes,
                               const std::function<bool(const std::wstring&)>* edit) {
  if (fs_exists(path) && !fs_is_plain(path)) {
    log_refused_link(path);
    return false;
  }
  const std::wstring temporary = create_temporary(path, bytes);
  bool ok = !temporary.empty() && (!edit || (*edit)(temporary));
  ok = ok && fs_move_over(temporary, path);
  if (!ok) {
    if (!temporary.empty()) fs_delete_own(temporary);
    fprintf(stderr, "[arquivos] nao consegui gravar %s (o arquivo anterior fica como estava)\n",
            mods_utf8(path).c_str());
  }
  return ok;
}

// A component of rel below folder, or rel itself, is a link: each is looked at
// itself from folder down, so none is followed on the way.
bool link_on_the_way(const std::wstring& folder, const std::wstring& rel) {
  std::wstring path = folder;
  // Components are appended and checked one by one: rel a\b checks folder\a, then folder\a\b; at =
  // end + 1 passes rel.size() after the last one, ending the loop.
  for (size_t at = 0; at <= rel.size();) {
    const size_t end = std::min(rel.find_first_of(L"\\/", at), rel.size());
    path += L"\\" + rel.substr(at, end - at);
    if (fs_is_link(path)) return true;
    at = end + 1;
  }
  return false;
}

// --- names judged by their text ---

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Characters no Windows file name holds (the colon is judged on its own).
bool forbidden_character(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// "\\server", "//server", "\\?\", "\\.\" and "\??\": the network or the device namespace.
bool names_network_or_namespace(std::wstring_view name) {
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) return true;
  return name.size() >= 4 && is_separator(name[0]) && name[1] == L'?' && name[2] == L'?' && is_separator(name[3]);
}

// How much of a full path is its absolute start ("C:\", or "/" on the native
// build, whose absolute paths have no drive); 0 when it has none.
size_t absolute_start(std::wstring_view name) {
  if (name.size() >= 3 && is_letter(name[0]) && name[1] == L':' && is_separator(name[2])) return 3;
#ifndef _WIN32
  if (!name.empty() && name[0] == L'/') return 1;
#endif
  return 0;
}

// Empty components, from doubled or trailing separators, and '.' pass; '..' is refused before
// them.
const char* component_fault(std::wstring_view part) {
  if (part == L"..") return "componente ..";
  if (part.empty() || part == L".") return nullptr;  // the same folder: the meaning does not change
  if (part.back() == L'.' || part.back() == L' ') return "ponto ou espaco no fim, que o Windows apaga";
  if (name_is_device(part)) return "nome de dispositivo";
  return nullptr;
}

// Control bytes become '?' so a logged name stays on one line; bytes from 0x80 up, the UTF-8 of
// other characters, are kept.
std::string printable(std::string text) {
  for (char& c : text)
    if (uint8_t(c) < 0x20) c = '?';
  return text;
}

}  // namespace

// The stem before the first dot, with trailing spaces removed, is compared: Com1 .txt gives com1
// and is a device, while com10 and lpt are not, because their number part is not one digit.
bool name_is_device(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string lower = ascii_lower(stem);
  for (const char* fixed : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (lower == fixed) return true;
  if (lower.size() < 4 || (lower.compare(0, 3, "com") != 0 && lower.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view number = std::string_view(lower).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool name_is_device(std::wstring_view component) { return name_is_device(mods_utf8(std::wstring(component))); }

// Checks run in order and the first fault wins. For kPath the colon search starts after a drive
// prefix, so C:\x passes while C:x and x:stream do not; for kEntry, . and any separator are
// refused, and .. falls through to the component check.
const char* name_fault(std::wstring_view name, NameForm form) {
  if (name.empty()) return "nome vazio";
  if (names_network_or_namespace(name)) return "caminho de rede ou de dispositivo";
  if (std::any_of(name.begin(), name.end(), forbidden_character)) return "caractere que um nome de arquivo nao tem";
  const size_t start = form == NameForm::kPath ? absolute_start(name) : 0;
  if (form == NameForm::kEntry && (name == L"." || name.find_first_of(L"\\/") != std::wstring_view::npos))
    return "mais de um nome";
  // Without an absolute start, a leading separator means the root; on the native build /x has
  // start 1 and gets past this check.
  if (start == 0 && is_separator(name[0])) return "caminho a partir da raiz";
  if (name.find(L':', start) != std::wstring_view::npos) return "unidade ou fluxo alternativo";
  for (size_t at = start; at <= name.size();) {
    size_t end = at;
    while (end < name.size() && !is_separator(name[end])) end++;
    if (const char* fault = component_fault(name.substr(at, end - at))) return fault;
    at = end + 1;
  }
  return nullptr;
}

bool name_allowed(std::wstring_view name, NameForm form) {
  const char* fault = name_fault(name, form);
  if (fault)
    fprintf(stderr, "[arquivos] nome recusado (%s): %s\n", fault, printable(mods_utf8(std::wstring(name))).c_str());
  return fault == nullptr;
}

bool name_allowed(std::string_view utf8_name, NameForm form) {
  return name_allowed(mods_wide(std::string(utf8_name)), form);
}

// Path C:\s.ini, process 42 and serial 3 give C:\s.ini.42-3.tmp, beside path in its folder.
std::wstring fs_temporary_name(const std::wstring& path, uint32_t serial) {
  return path + L"." + std::to_wstring(fs_process_id()) + L"-" + std::to_wstring(serial) + L".tmp";
}

uint32_t fs_temporaries_made() { return g_temporaries.load(); }

bool fs_write_replace(const std::wstring& path, const std::string& bytes) {
  return replace_through_temporary(path, bytes, nullptr);
}

bool fs_write_text_replace(const std::wstring& path, const std::string& text) {
#ifdef _WIN32
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return fs_write_replace(path, bytes);
#else
  return fs_write_replace(path, text);
#endif
}

bool fs_edit_replace(const std::wstring& path, const std::function<bool(const std::wstring&)>& edit) {
  std::string old;
  // Reading one byte past the limit tells an oversized file from one exactly at it; a missing or
  // non-plain path leaves old empty, and replace_through_temporary then refuses the non-plain
  // case.
  if (fs_exists(path) && fs_is_plain(path) && !fs_read_file(path, kEditedFileMax + 1, &old)) return false;
  if (old.size() > kEditedFileMax) return false;
  return replace_through_temporary(path, old, &edit);
}

// Only kDone counts as success; kFailed returns false without a log line.
bool fs_remove(const std::wstring& path) {
  const FsRemoved result = fs_remove_entry(path);
  if (result == FsRemoved::kRefused)
    fprintf(stderr, "[arquivos] %s e um link ou fica fora da sua pasta (nao apagado)\n", mods_utf8(path).c_str());
  return result == FsRemoved::kDone;
}

FILE* fs_open_read_inside(const std::wstring& folder, const std::wstring& rel) {
  const std::wstring path = folder + L"\\" + rel, resolved = fs_final_path(folder);
  if (resolved.empty()) return nullptr;
  const bool link = link_on_the_way(folder, rel);
  std::wstring final_path;
  // A link on the way is refused before any open, so it is never followed.
  FILE* f = link ? nullptr : fs_open_read_resolved(path, &final_path);
  // Accepted only when the opened file resolves exactly to resolved\rel; otherwise it is closed
  // and the refusal logged.
  if (f && same_path(final_path, resolved + L"\\" + rel)) return f;
  if (f)
    fclose(f);
  else if (!link)
    return nullptr;  // missing: nothing to say
  fprintf(stderr, "[arquivos] %s e um link ou leva para fora da sua pasta (recusado)\n", mods_utf8(path).c_str());
  return nullptr;
}

FsPlace fs_entry_place(const std::wstring& folder, const std::wstring& resolved, const std::wstring& rel) {
  // An empty resolved, a folder that could not be resolved, counts as missing; this function never
  // returns kOutside.
  if (resolved.empty()) return FsPlace::kMissing;
  if (link_on_the_way(folder, rel)) return FsPlace::kLink;
  const std::wstring final_path = fs_final_path(folder + L"\\" + rel);
  if (final_path.empty()) return FsPlace::kMissing;
  return same_path(final_path, resolved + L"\\" + rel) ? FsPlace::kInPlace : FsPlace::kElsewhere;
}

void read_up_to(FILE* f, size_t max, std::string* out) {
  out->clear();
  char buf[4096];
  while (out->size() < max) {
    // Reads in 4 KiB pieces, never past max; a zero-byte fread, whether end of file or an error,
    // ends the loop.
    const size_t n = fread(buf, 1, std::min(sizeof buf, max - out->size()), f);
    if (n == 0) break;
    out->append(buf, n);
  }
}

bool path_inside(const std::wstring& path, const std::wstring& root) {
  if (root.empty() || path.size() <= root.size()) return false;
  for (size_t i = 0; i < root.size(); i++)
    if (folded(path[i]) != folded(root[i])) return false;
  const bool root_ends_in_separator = folded(root.back()) == L'\\';
  if (!root_ends_in_separator && folded(path[root.size()]) != L'\\') return false;  // "mods2" beside "mods"
  // Something must follow: the root with a separator added is still the root.
  return std::any_of(path.begin() + std::ptrdiff_t(root.size()), path.end(),
                     [](wchar_t c) { return folded(c) != L'\\'; });
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  // Lengths must match, so a trailing separator makes two paths differ.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return folded(x) == folded(y);
         });
}

std::wstring path_folder(const std::wstring& path) {
  const size_t sep = last_separator(path);
  if (sep == std::wstring::npos) return L".";
  return sep == 0 ? path.substr(0, 1) : path.substr(0, sep);
}

std::wstring path_leaf(const std::wstring& path) {
  const size_t sep = last_separator(path);
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}
