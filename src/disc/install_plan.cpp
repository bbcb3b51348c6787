/*
 * Does the installer's byte work without touching host files. It walks the disc tree through a
 * supplied lister under one shared budget. It decides one action per walk entry and gathers the
 * non-zero sectors that lie outside every owned extent into runs with their bytes. It also renders
 * the text index. plan_install's actions and format_disc_index's file lines follow the walk order
 * entry for entry.
 */
#include "disc/install_plan.h"

#include <algorithm>
#include <set>

#include "disc/disc_index.h"

namespace {

// Least significant byte first.
void put_le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

}  // namespace

bool iso_walk_tree_with(const DiscLister& list, const std::string& base, uint32_t first_sector, uint32_t length,
                        std::vector<IsoWalkEntry>& out, int depth, WalkBudget* budget) {
  // At the depth limit the directory's own entry has already been recorded by its caller;
  // returning true lets the walk go on without listing it.
  if (depth >= kMaxWalkDepth) return true;
  // A listing reads nothing of a directory longer than a directory may be: its
  // files would be missing from the installation.
  if (length > kMaxDirectoryBytes || length > budget->directory_bytes) return false;
  // The budget is shared by every recursive call, so it bounds the sum of all directory lengths
  // read.
  budget->directory_bytes -= length;
  for (const DiscDirEntry& e : list(first_sector, length)) {
    // Skipping these prevents a directory from re-entering itself or its parent.
    if (e.name == "." || e.name == "..") continue;
    if (budget->entries == 0) return false;
    budget->entries--;
    // The cost includes the '/' separator: base "A/B" with name "C" costs 3 + 1 + 1 = 5 bytes.
    size_t path_len = base.empty() ? e.name.size() : base.size() + 1 + e.name.size();
    if (path_len > budget->path_bytes) return false;
    budget->path_bytes -= path_len;
    IsoWalkEntry w;
    w.path = base.empty() ? e.name : base + "/" + e.name;
    w.first_sector = e.first_sector;
    w.size = e.size;
    w.is_dir = e.is_dir;
    w.unsafe_name = !identifier_is_safe(e.name);
    out.push_back(w);
    // A failure anywhere below ends the whole walk with false.
    if (e.is_dir && !iso_walk_tree_with(list, w.path, e.first_sector, e.size, out, depth + 1, budget)) return false;
  }
  return true;
}

InstallPlan plan_install(const std::vector<IsoWalkEntry>& walk) {
  InstallPlan plan;
  // Only the first sector is compared: a later file starting at the same sector is skipped,
  // whatever its size.
  std::set<uint32_t> seen;
  for (const IsoWalkEntry& w : walk) {
    if (w.is_dir) {
      plan.actions.push_back(InstallAction::make_dir);
      continue;
    }
    // Sizes are summed before the action is chosen, so empty and skipped files count too.
    plan.total_bytes += w.size;
    if (w.size == 0) {
      plan.actions.push_back(InstallAction::create_empty);
    } else if (!seen.insert(w.first_sector).second) {
      plan.actions.push_back(InstallAction::skip);
    } else {
      plan.actions.push_back(InstallAction::copy);
      // Only owning files contribute extents; their sector counts are rounded up to whole sectors.
      plan.extents.push_back({w.first_sector, sectors_for_bytes(w.size)});
    }
  }
  // The ascending order lets the installer find the gaps between extents with a single moving
  // cursor.
  std::sort(plan.extents.begin(), plan.extents.end(), [](const InstallExtent& a, const InstallExtent& b) {
    return a.first_sector != b.first_sector ? a.first_sector < b.first_sector : a.sector_count < b.sector_count;
  });
  return plan;
}

void gap_add_chunk(GapCollector& gaps, uint32_t first_sector, const uint8_t* data, uint32_t sectors) {
  for (uint32_t i = 0; i < sectors; i++) {
    const uint8_t* sector = data + size_t(i) * kSectorSize;
    if (all_zero(sector, kSectorSize)) continue;
    uint32_t s = first_sector + i;
    // The 64-bit sum avoids wrapping at the top sector. A sector right after the last run extends
    // it, so a run {10,2} followed by sector 12 becomes {10,3}, even across chunks.
    if (!gaps.runs.empty() && uint64_t(gaps.runs.back().first_sector) + gaps.runs.back().sector_count == s)
      gaps.runs.back().sector_count++;
    else
      gaps.runs.push_back({s, 1});
    // The bytes are appended in run order, which is the order the header lists the runs.
    gaps.bytes.insert(gaps.bytes.end(), sector, sector + kSectorSize);
  }
}

void collect_gap_sectors_with(const DiscByteReader& read, uint32_t first, uint32_t end, GapCollector& gaps) {
  std::vector<uint8_t> chunk(size_t(kGapChunkSectors) * kSectorSize);
  for (uint32_t s = first; s < end;) {
    uint32_t n = std::min(kGapChunkSectors, end - s);
    uint32_t bytes = n * kSectorSize;
    // A short read skips the whole chunk, so none of its sectors is stored.
    if (read(s, 0, chunk.data(), bytes) == int64_t(bytes)) gap_add_chunk(gaps, s, chunk.data(), n);
    s += n;
  }
}

std::vector<uint8_t> stored_sectors_header(const GapCollector& gaps) {
  std::vector<uint8_t> out(kStoredSectorsMagic, kStoredSectorsMagic + 4);
  put_le32(out, uint32_t(gaps.runs.size()));
  for (const InstallExtent& run : gaps.runs) {
    put_le32(out, run.first_sector);
    put_le32(out, run.sector_count);
  }
  return out;
}

std::string format_disc_index(uint64_t image_sectors, uint32_t root_sector, uint32_t root_length,
                              const std::vector<IsoWalkEntry>& walk) {
  std::string text = std::string(kIndexMagic) + "\n";
  text += "#setores " + std::to_string(image_sectors) + "\n";
  // The root line carries an empty path after its trailing space.
  text += "D " + std::to_string(root_sector) + " " + std::to_string(root_length) + " \n";
  for (const IsoWalkEntry& w : walk) {
    text += w.is_dir ? "D " : "F ";
    text += std::to_string(w.first_sector) + " " + std::to_string(w.size) + " " + w.path + "\n";
  }
  return text;
}

// Copying fills 0..90 percent; for example, 1 of 3 bytes gives 30. An empty total gives 0 instead
// of dividing by zero.
int copy_percent(uint64_t copied, uint64_t total) { return total == 0 ? 0 : int(copied * 90 / total); }
