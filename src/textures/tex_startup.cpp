// Start-up of the texture-pack service, the recent-texture list and the pack switch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "runtime/safe_files.h"
#include "textures/bc7_cache.h"
#include "textures/tex_image_ops.h"
#include "textures/tex_index.h"
#include "textures/tex_platform.h"
#include "textures/tex_service.h"

std::wstring g_tex_recent_file = L"texturas_recentes.txt";

namespace {

bool g_exit_save_registered = false;

// Start-up and every pack switch call this, but the exit handler that writes the recent list is
// registered only once.
void register_exit_save() {
  if (g_exit_save_registered) return;
  g_exit_save_registered = true;
  std::atexit([] { tex_recent_save(); });
}

// Returns the first index entry with the same full path or the same part after the textures
// folder, so a list saved under another install folder still matches.
const TexIndexEntry* matching_candidate(const std::vector<TexIndexEntry>& list, const std::wstring& path) {
  const std::wstring rel = recent_relative_part(path);
  for (const TexIndexEntry& e : list)
    if (e.path == path || recent_relative_part(e.path) == rel) return &e;
  return nullptr;
}

// Computes floor(budget * 3 / 4) without multiplying the whole budget, so it cannot overflow;
// budget 10 gives 10/4*3 = 6 plus 2*3/4 = 1, so 7.
uint64_t three_quarters(uint64_t budget) { return budget / 4 * 3 + budget % 4 * 3 / 4; }

// Whether size more bytes keep the total within three quarters of the budget.
// Sizes come from a file: nothing is summed that could wrap.
bool fits_three_quarters(uint64_t total, uint64_t size, uint64_t budget) {
  const uint64_t limit = three_quarters(budget);
  // Checking size against the limit first keeps limit - size from wrapping below zero.
  return size <= limit && total <= limit - size;
}

}  // namespace

bool recent_parse_line(const char* line, RecentLine* out) {
  unsigned rkey = 0, key = 0;
  unsigned long long size = 0;
  char path[1800];
  // Needs all four fields: two hex keys, a decimal size, then the rest of the line without CR or
  // LF; 1799 leaves room for the terminator.
  if (std::sscanf(line, "%x %x %llu %1799[^\r\n]", &rkey, &key, &size, path) != 4) return false;
  *out = RecentLine{rkey, key, size, path};
  return true;
}

std::wstring recent_relative_part(const std::wstring& path) {
  for (const wchar_t* marker : {L"\\textures\\", L"/textures/"}) {
    size_t at = path.rfind(marker);
    // Ten is the length of either marker; the backslash form is tried first and the slash form
    // only when it is absent.
    if (at != std::wstring::npos) return path.substr(at + 10);
  }
  return path;
}

std::vector<RecentTexture> recent_select(std::vector<RecentTexture> records, uint64_t ram_budget) {
  // Newest first; the stable sort keeps input order on ties. The choice is greedy, so with budget
  // 100 (limit 75) and sizes 50, 40, 20 the 40 is skipped and the 20 still fits (total 70).
  std::stable_sort(records.begin(), records.end(),
                   [](const RecentTexture& a, const RecentTexture& b) { return a.last_use > b.last_use; });
  std::vector<RecentTexture> out;
  uint64_t total = 0;
  for (RecentTexture& r : records)
    if (fits_three_quarters(total, r.size, ram_budget)) {
      total += r.size;
      out.push_back(std::move(r));
    }
  return out;
}

// The list is read first, so no file input happens under the texture lock.
size_t tex_prefetch_recent() {
  FILE* f = tex_fopen(g_tex_recent_file, "rb");
  if (!f) return 0;
  std::vector<RecentLine> lines;
  char buf[2048];
  // A line longer than the buffer is read in pieces, and each piece is parsed on its own.
  while (std::fgets(buf, sizeof buf, f)) {
    RecentLine line;
    if (recent_parse_line(buf, &line)) lines.push_back(std::move(line));
  }
  std::fclose(f);
  size_t jobs = 0;
  uint64_t total = 0;
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    for (const RecentLine& line : lines) {
      auto slot = g_tex_index.find(line.tex_key);
      // Keys missing from the current index, or having variants, queue nothing.
      if (slot == g_tex_index.end() || tex_key_has_variants(line.tex_key)) continue;
      const TexIndexEntry* e = matching_candidate(slot->second, tex_wide(line.path));
      // The same three-quarter limit as the save, taken in file order, which the save writes most
      // recent first.
      if (!e || !fits_three_quarters(total, line.size, g_tex_ram_budget)) continue;
      TexJob job;
      job.key = line.request_key;
      job.path = e->path;
      job.kind = kJobPrefetch;
      g_tex.jobs.push_back(std::move(job));
      // The entry is recorded with last use 0, so it sorts after every texture used since.
      g_tex_recent.entries[line.request_key] = TexRecentEntry{line.tex_key, e->path, line.size, 0};
      total += line.size;
      jobs++;
    }
    // One set is enough; tex_choose_job wakes the next worker while jobs remain.
    if (jobs) g_tex.wake.set();
  }
  if (jobs)
    std::fprintf(stderr, "[texturas] pre-carregando %zu textura(s) usadas recentemente (%llu MB) no cache em RAM\n",
                 jobs, static_cast<unsigned long long>(total >> 20));
  return jobs;
}

void tex_start() {
  tex_settings_init();
  tex_index_build();
  // With an empty index no thread starts and the service stays inactive.
  if (g_tex_index.empty()) return;
#ifdef _WIN32
  if (g_tex_disk.budget != 0) bc7_cache_clean();
#endif
  if (!g_tex.threads_created.load()) tex_threads_start();
  // Set before the exit save is registered, because tex_recent_save writes nothing while the
  // service is inactive.
  g_tex_repl_active.store(true);
  register_exit_save();
  tex_queue_background_bc7();
  if (g_tex_ram_budget != 0 && tex_env_on("HM_TEX_PREFETCH")) tex_prefetch_recent();
  std::fprintf(stderr, "[texturas] %zu textura(s) com substituicao no indice\n", g_tex_index.size());
}

void tex_recent_save() {
  g_tex_calls.recent_saves++;
  if (!tex_repl_active()) return;
  std::vector<RecentTexture> records;
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    // The flag is cleared under the lock with the snapshot, so a change made after the snapshot
    // sets it again for the next save.
    if (!g_tex_recent.changed) return;
    for (const auto& [rkey, e] : g_tex_recent.entries)
      records.push_back(RecentTexture{rkey, e.tex_key, e.path, e.bytes, e.last_use_ms});
    g_tex_recent.changed = false;
  }
  std::string text;
  char head[64];
  for (const RecentTexture& r : recent_select(std::move(records), g_tex_ram_budget)) {
    // Same layout recent_parse_line reads back: 8-digit hex keys, decimal size, UTF-8 path.
    std::snprintf(head, sizeof head, "%08x %08x %llu ", r.request_key, r.tex_key, static_cast<unsigned long long>(r.size));
    text += head + tex_utf8(r.path) + "\n";
  }
  fs_write_text_replace(g_tex_recent_file, text);
}

void tex_queue_background_bc7() {
  if (!g_tex_disk.bc7_on.load() || !tex_env_on("HM_TEX_BC7_FUNDO")) return;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(g_tex.lock);
    std::unordered_set<std::wstring> seen;
    for (const auto& [key, list] : g_tex_index)
      for (const TexIndexEntry& e : list) {
        // A path listed under several keys is queued once; these jobs carry key 0.
        if (!seen.insert(e.path).second) continue;
        TexJob job;
        job.path = e.path;
        job.kind = kJobPackPng;
        g_tex.background.push_back(std::move(job));
        count++;
      }
    if (count) g_tex.wake.set();
  }
  std::fprintf(stderr,
               "[texturas] %zu PNG(s) do pacote na fila de compressao BC7 em segundo plano (os que ja estao no cache "
               "passam direto)\n",
               count);
}

void tex_pack_switched() {
  g_tex_calls.pack_switches++;
  tex_settings_init();
  // State is cleared only once workers exist; the generation bump makes jobs already running drop
  // their results.
  if (g_tex.workers_started.load()) {
    {
      std::lock_guard<std::mutex> lock(g_tex.lock);
      g_tex.generation++;
      g_tex.jobs.clear();
      g_tex.background.clear();
      g_tex.repl.clear();
      g_tex.scale.clear();
      g_tex.ram.clear();
      g_tex.ram_used = 0;
      g_tex_recent.entries.clear();
      g_tex_recent.changed = true;
    }
    // Taken only after the texture lock is released, keeping the two locks apart.
    std::lock_guard<std::mutex> colour(g_tex_colour_lock);
    g_tex_colour_cache.clear();
  }
  g_tex_repl_active.store(false);
  tex_index_clear();
  tex_index_build();
  // An empty new pack leaves the service inactive; threads already made keep waiting.
  if (g_tex_index.empty()) return;
  if (!g_tex.threads_created.load()) tex_threads_start();
  register_exit_save();
  g_tex_repl_active.store(true);
  tex_queue_background_bc7();
  std::fprintf(stderr, "[texturas] pacote trocado: %zu textura(s) com substituicao no indice\n", g_tex_index.size());
}
