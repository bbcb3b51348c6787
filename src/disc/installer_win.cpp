// The installer and the verifier on Windows files.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "disc/disc.h"
#include "disc/disc_index.h"
#include "disc/discfs.h"
#include "disc/host_path_win.h"
#include "disc/installer.h"

namespace {

// This is both the copy buffer size and the largest single WriteFile request.
constexpr uint32_t kCopyPieceBytes = 4u << 20;
// The free-space check asks for 64 MiB beyond the files' bytes.
constexpr uint64_t kFreeSpaceMargin = 0x4000000;
constexpr uint32_t kVerifyChunkSectors = 512;

constexpr wchar_t kErrOpenIso[] = L"Could not open this file as a UMD ISO.";
constexpr wchar_t kErrNoRoot[] = L"ISO has no root directory.";
constexpr wchar_t kErrNotPsp[] = L"This ISO does not look like a PSP game.";
constexpr wchar_t kErrUnsafeName[] = L"This ISO contains a file name that cannot be installed safely: ";
constexpr wchar_t kErrTreeTooLarge[] = L"This ISO's directory tree is damaged or too large.";
constexpr wchar_t kErrNameClash[] = L"This ISO contains two names that would be one file on this computer: ";
constexpr wchar_t kErrCreateDest[] = L"Could not create the destination folder.";
constexpr wchar_t kErrNoSpace[] = L"Not enough disk space to install.";
constexpr wchar_t kErrWrite[] = L"Could not write: ";
constexpr wchar_t kErrCopy[] = L"Copy error: ";
constexpr wchar_t kErrIndex[] = L"Could not write the index.";
constexpr wchar_t kErrVerifyIso[] = L"ISO did not open";
constexpr wchar_t kErrVerifyFolder[] = L"folder did not open";

// Ends an operation: every disc source closed, the error recorded.
bool fail(std::wstring* error, const std::wstring& text) {
  // Every early return closes all disc sources, so no image stays open after a failed operation.
  disc_close_all();
  if (error) *error = text;
  return false;
}

void report(ProgressFn progress, void* user, double fraction, const std::wstring& text) {
  if (progress) progress(fraction, text.c_str(), user);
}

std::wstring backslashed(const std::string& disc_path) {
  std::wstring w = utf8_to_wide(disc_path);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  return w;
}

HANDLE create_for_writing(const std::wstring& path) {
  // CREATE_ALWAYS truncates any file already there. A share mode of 0 keeps others from opening it
  // while it is written.
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool write_exact(HANDLE f, const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // WriteFile takes a DWORD count, so a long buffer goes in 4 MiB pieces; a short write counts as
  // failure.
  while (len > 0) {
    DWORD piece = DWORD(std::min<size_t>(len, kCopyPieceBytes)), put = 0;
    if (!WriteFile(f, p, piece, &put, nullptr) || put != piece) return false;
    p += piece;
    len -= piece;
  }
  return true;
}

// Writes a whole file from pieces; false when any step fails (the file is then removed).
bool write_file_pieces(const std::wstring& path, std::initializer_list<std::pair<const void*, size_t>> pieces) {
  HANDLE f = create_for_writing(path);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  // Once a piece fails, the && stops further writes.
  for (const auto& [data, len] : pieces) ok = ok && write_exact(f, data, len);
  // The handle is closed even after a failed write, and a failed close also fails the file.
  ok = CloseHandle(f) && ok;
  if (!ok) remove_file(path);
  return ok;
}

enum class CopyResult { ok, create_failed, copy_failed };

CopyResult copy_file_out(const IsoWalkEntry& entry, const std::wstring& host, std::vector<uint8_t>& buffer,
                         uint64_t* copied, uint64_t total, int* last_percent, ProgressFn progress, void* user,
                         const std::wstring& shown) {
  HANDLE f = create_for_writing(host);
  if (f == INVALID_HANDLE_VALUE) return CopyResult::create_failed;
  // done is the byte offset inside the file; iso_read reads it relative to the file's first
  // sector.
  uint32_t done = 0;
  while (done < entry.size) {
    uint32_t piece = std::min(kCopyPieceBytes, entry.size - done);
    if (iso_read(entry.first_sector, done, buffer.data(), piece) != int64_t(piece) ||
        !write_exact(f, buffer.data(), piece)) {
      CloseHandle(f);
      return CopyResult::copy_failed;
    }
    done += piece;
    *copied += piece;
    int percent = copy_percent(*copied, total);
    // Progress is reported only when the whole percent changes, so a copy makes at most 91
    // reports.
    if (percent != *last_percent) {
      *last_percent = percent;
      report(progress, user, percent / 100.0, shown);
    }
  }
  // A close that fails is treated as a failed copy, because written data may not have reached the
  // file.
  return CloseHandle(f) ? CopyResult::ok : CopyResult::copy_failed;
}

bool free_space_too_small(const std::wstring& dest, uint64_t total) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(dest.c_str(), &available, nullptr, nullptr)) return false;  // unknown: go on
  // The total includes skipped duplicates, so the estimate errs on the high side.
  return available.QuadPart < total + kFreeSpaceMargin;
}

// Moves the finished index over the old one; leaves no index behind on failure.
bool publish_index(const std::wstring& tmp, const std::wstring& final_path) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  // If replacing fails, the old index is deleted and the move tried once more. A second failure
  // removes the temporary file too, so no index remains.
  if (MoveFileExW(tmp.c_str(), final_path.c_str(), kFlags)) return true;
  remove_file(final_path);
  if (MoveFileExW(tmp.c_str(), final_path.c_str(), kFlags)) return true;
  remove_file(tmp);
  return false;
}

std::string utf8_of(const std::wstring& path) { return wide_to_utf8(path); }

// The host path as the file system compares it: without regard to case.
std::wstring case_folded(const std::wstring& path) {
  if (path.empty()) return path;
  // The first call asks for the mapped length; if mapping fails, the path is compared as it
  // stands.
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.c_str(), int(path.size()), nullptr, 0, nullptr,
                        nullptr, 0);
  if (n <= 0) return path;
  std::wstring out(size_t(n), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.c_str(), int(path.size()), out.data(), n, nullptr,
                nullptr, 0);
  return out;
}

// Two disc names that become one host file (names that differ only in case, or
// whose bytes are no UTF-8 and convert alike): one of them would be lost.
bool host_name_clash(const std::vector<IsoWalkEntry>& walk, std::wstring* first, std::wstring* second) {
  std::map<std::wstring, const IsoWalkEntry*> seen;
  for (const IsoWalkEntry& w : walk) {
    // The key is the upper-cased host path. The first entry to collide is reported together with
    // the one already stored under that key.
    auto [it, fresh] = seen.emplace(case_folded(host_relative(w.path)), &w);
    if (fresh) continue;
    *first = backslashed(it->second->path);
    *second = backslashed(w.path);
    return true;
  }
  return false;
}

}  // namespace

void iso_walk_tree(const std::string& base, uint32_t first_sector, uint32_t length, std::vector<IsoWalkEntry>& out,
                   int depth) {
  WalkBudget budget;
  // Each call starts with a fresh budget; the walk's true or false result is not passed on.
  iso_walk_tree_with(disc_list_dir, base, first_sector, length, out, depth, &budget);
}

void collect_gap_sectors(uint32_t first, uint32_t end, GapCollector& gaps) {
  collect_gap_sectors_with(iso_read, first, end, gaps);
}

bool install_iso(const std::wstring& image, const std::wstring& dest, ProgressFn progress, void* user,
                 std::wstring* error) {
  disc_close_all();
  if (!iso_open(utf8_of(image), false)) return fail(error, kErrOpenIso);
  uint32_t root_sector = 0, root_length = 0, sector = 0, size = 0;
  bool is_dir = false;
  // An empty path looks up the root; its size is the root directory's length, which the walk and
  // the index need.
  if (disc_lookup("", &root_sector, &root_length, &is_dir) != 0) return fail(error, kErrNoRoot);
  // The image counts as a PSP game when it has either the boot file or the USRDIR directory.
  if (disc_lookup("PSP_GAME/SYSDIR/BOOT.BIN", &sector, &size, &is_dir) != 0 &&
      disc_lookup("PSP_GAME/USRDIR", &sector, &size, &is_dir) != 0)
    return fail(error, kErrNotPsp);

  std::vector<IsoWalkEntry> walk;
  WalkBudget budget;
  // An incomplete walk would leave files out of the folder, so the image is refused.
  if (!iso_walk_tree_with(disc_list_dir, "", root_sector, root_length, walk, 0, &budget))
    return fail(error, kErrTreeTooLarge);
  // Identifiers become host path components: refuse the image before anything is written.
  for (const IsoWalkEntry& w : walk)
    if (w.unsafe_name || host_relative(w.path).empty()) return fail(error, kErrUnsafeName + utf8_to_wide(w.path));
  std::wstring first, second;
  // Both clashing names are checked before anything is written.
  if (host_name_clash(walk, &first, &second)) return fail(error, kErrNameClash + first + L" and " + second);
  InstallPlan plan = plan_install(walk);
  // Only whole sectors count; a trailing partial sector of the image is ignored.
  uint64_t image_sectors = iso_size() / kSectorSize;

  std::wstring root = extended_folder(dest);
  if (root.empty() || !make_dirs(root)) return fail(error, kErrCreateDest);
  const std::wstring index_path = root + utf8_to_wide(kIndexFileName);
  // The old index is removed before any file changes. An interrupted install then leaves a folder
  // that discfs_open rejects as index_missing, not one with a stale index.
  remove_file(index_path);
  if (free_space_too_small(root, plan.total_bytes)) return fail(error, kErrNoSpace);

  std::vector<uint8_t> buffer(kCopyPieceBytes);
  uint64_t copied = 0;
  int last_percent = -1;
  // The walk is pre-order, so each directory's make_dir action comes before the files inside it.
  for (size_t i = 0; i < walk.size(); i++) {
    const IsoWalkEntry& w = walk[i];
    std::wstring host = root + host_relative(w.path);
    std::wstring shown = backslashed(w.path);
    switch (plan.actions[i]) {
      case InstallAction::make_dir:
        // The result is not checked; a directory that could not be made shows up when a file
        // inside it fails to be created.
        make_dirs(host);
        break;
      // The earlier file at the same first sector holds these bytes, so no host file is written
      // here.
      case InstallAction::skip:
        break;
      case InstallAction::create_empty:
        if (!write_file_pieces(host, {})) return fail(error, kErrWrite + shown);
        break;
      case InstallAction::copy:
        switch (copy_file_out(w, host, buffer, &copied, plan.total_bytes, &last_percent, progress, user, shown)) {
          case CopyResult::ok:
            break;
          case CopyResult::create_failed:
            return fail(error, kErrWrite + shown);
          case CopyResult::copy_failed:
            return fail(error, kErrCopy + shown);
        }
        break;
    }
  }

  GapCollector gaps;
  // cursor is the first sector not yet covered by an extent or already scanned for gaps.
  uint64_t cursor = 0;
  auto collect_until = [&](uint64_t end) {
    end = std::min(end, image_sectors);  // sectors past the image cannot be read
    if (cursor < end) collect_gap_sectors(uint32_t(cursor), uint32_t(end), gaps);
  };
  for (const InstallExtent& e : plan.extents) {
    collect_until(e.first_sector);
    // Taking the maximum keeps overlapping extents from moving the cursor back: after {100,10},
    // the extent {105,2} leaves it at 110.
    cursor = std::max(cursor, uint64_t(e.first_sector) + e.sector_count);
    // This phase reports from 90 up toward 98 percent; the divisor of at least 1 guards an empty
    // image.
    report(progress, user, 0.9 + double(cursor) * 0.08 / double(std::max<uint64_t>(1, image_sectors)),
           L"disc sectors");
  }
  // This scans the sectors after the last extent up to the end of the image.
  collect_until(image_sectors);

  std::vector<uint8_t> header = stored_sectors_header(gaps);
  // The sector file is written before the index, so a published index always has its sector file
  // beside it.
  if (!write_file_pieces(root + utf8_to_wide(kStoredSectorsFileName),
                         {{header.data(), header.size()}, {gaps.bytes.data(), gaps.bytes.size()}}))
    return fail(error, kErrIndex);
  std::string text = format_disc_index(image_sectors, root_sector, root_length, walk);
  // The index is written to a temporary file and moved into place only when complete.
  const std::wstring tmp_path = index_path + L".tmp";
  if (!write_file_pieces(tmp_path, {{text.data(), text.size()}}) || !publish_index(tmp_path, index_path))
    return fail(error, kErrIndex);

  disc_close_all();
  report(progress, user, 1.0, L"done");
  return true;
}

bool verify_install(const std::wstring& image, const std::wstring& folder, ProgressFn progress, void* user,
                    std::wstring* error) {
  disc_close_all();
  if (!iso_open(utf8_of(image), false)) return fail(error, kErrVerifyIso);
  // The folder is opened through the same store the game reads from, so verification checks what a
  // game would see.
  if (!discfs_open(folder)) return fail(error, kErrVerifyFolder);
  uint64_t sectors = iso_size() / kSectorSize;
  std::vector<uint8_t> from_image(size_t(kVerifyChunkSectors) * kSectorSize);
  std::vector<uint8_t> from_folder(from_image.size());
  int last_percent = -1;
  for (uint64_t s = 0; s < sectors;) {
    // The last chunk may be shorter than 512 sectors.
    uint32_t n = uint32_t(std::min<uint64_t>(kVerifyChunkSectors, sectors - s));
    uint32_t bytes = n * kSectorSize;
    int64_t got_image = iso_read(uint32_t(s), 0, from_image.data(), bytes);
    int64_t got_folder = discfs_read(uint32_t(s), 0, from_folder.data(), bytes);
    if (got_image != int64_t(bytes) || got_folder != int64_t(bytes) ||
        memcmp(from_image.data(), from_folder.data(), bytes) != 0) {
      uint64_t bad = s;
      // The exact differing sector is found only when both reads were whole; otherwise the chunk's
      // first sector is reported along with both read counts.
      if (got_image == int64_t(bytes) && got_folder == int64_t(bytes)) {
        for (uint32_t i = 0; i < n; i++) {
          size_t at = size_t(i) * kSectorSize;
          if (memcmp(from_image.data() + at, from_folder.data() + at, kSectorSize) != 0) {
            bad = s + i;
            break;
          }
        }
      }
      return fail(error, L"difference at sector " + std::to_wstring(bad) + L" (reads " +
                             std::to_wstring(got_image) + L"/" + std::to_wstring(got_folder) + L")");
    }
    s += n;
    // Unlike installation, verification reports the full 0..100 range. An image with no sectors
    // never enters the loop, so there is no division by zero.
    int percent = int(s * 100 / sectors);
    if (percent != last_percent) {
      last_percent = percent;
      report(progress, user, percent / 100.0, L"verifying");
    }
  }
  disc_close_all();
  return true;
}
