/*
 * Holds the platform-neutral parts of the BC7 disk cache: building and checking the 32-byte file
 * header, turning a PNG's path, size and write time into a hashed file name, telling the cache's
 * own files from its leftovers, evicting the oldest files down to a budget, remembering a
 * free-space answer for a while, and noting recently used replacements. Header parsing and header
 * making both go through chain_for. As a result, a file is accepted, and an image written, only
 * with the exact level count and byte size that bc7_chain_size gives for its sides. Every
 * timestamp is read through g_tex_clock, which tests can replace.
 */
#include "textures/bc7_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "textures/bc7_encoder.h"

TexDiskSettings g_tex_disk;
std::atomic<uint64_t> g_bc7_disk_bytes{0};
TexRecentTable g_tex_recent;

namespace {

// A steady clock, so the elapsed-time test in disk_space_low_cached cannot be thrown off by
// changes to the wall clock.
uint64_t steady_now_ms() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void thread_sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads little-endian whatever the host's byte order, to match the file layout; put32 writes the
// same order back.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Levels and bytes of the chain a header of this size must carry; false for a
// size this cache never writes.
bool chain_for(uint64_t width, uint64_t height, uint32_t* levels, uint64_t* bytes) {
  // The size is checked first, so a header with a zero side or a side above the limits is refused
  // before any chain is sized for it.
  if (!txb_size_ok(width, height)) return false;
  *bytes = bc7_chain_size(width, height, levels);
  return true;
}

bool is_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

bool starts_with_16_hex(const std::wstring& name) {
  if (name.size() < 16) return false;
  for (size_t i = 0; i < 16; i++)
    if (!is_hex(name[i])) return false;
  return true;
}

// Only the name's tail is lowered, so suffix must be passed in lowercase for a match.
bool ends_with_ascii_nocase(const std::wstring& name, const wchar_t* suffix) {
  size_t n = std::wcslen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (ascii_lower_wide(name[name.size() - n + i]) != suffix[i]) return false;
  return true;
}

// Marks that no query has been made yet; it forces the next disk_space_low_cached call to ask.
constexpr uint64_t kNeverQueried = UINT64_MAX;
std::atomic<bool> g_disk_low{false};
std::atomic<uint64_t> g_disk_query_ms{kNeverQueried};

}  // namespace

TexClock g_tex_clock = {steady_now_ms, thread_sleep_ms};

bool txb_size_ok(uint64_t width, uint64_t height) {
  // Sides are checked before the product, which then cannot wrap.
  if (width == 0 || height == 0 || width > kTxbMaxSide || height > kTxbMaxSide) return false;
  // For example, 8192 x 8192 is exactly 0x4000000 pixels and passes, while 16384 x 8192 is refused
  // even though both sides are in range.
  if (width * height > kTxbMaxPixels) return false;
  return width % 4 == 0 && height % 4 == 0;  // Direct3D refuses other BC7 textures
}

bool txb_header_parse(const uint8_t* bytes, size_t len, TxbHeader* out, uint64_t* chain_bytes) {
  if (len < kTxbHeaderSize || get32(bytes) != kTxbMagic) return false;
  TxbHeader h{get32(bytes + 4), get32(bytes + 8), get32(bytes + 12), get32(bytes + 16)};
  uint32_t levels = 0;
  uint64_t size = 0;
  // The stored level count must equal the full chain's count; a 256 x 256 header must say 9 (256
  // down to 1), or the file is rejected.
  if (!chain_for(h.width, h.height, &levels, &size) || levels != h.levels) return false;
  *out = h;
  *chain_bytes = size;
  return true;
}

bool txb_header_make(const TexReplImg& img, uint8_t out[kTxbHeaderSize]) {
  uint32_t levels = 0;
  uint64_t size = 0;
  // An image whose BC7 buffer is short or long by even one block fails here, and nothing is
  // written for it.
  if (!chain_for(img.width, img.height, &levels, &size) || levels != img.mip_count || size != img.bc7.size())
    return false;
  // The reserved bytes are zeroed, so the same image always gives the same header bytes.
  std::memset(out, 0, kTxbHeaderSize);
  put32(out, kTxbMagic);
  put32(out + 4, img.width);
  put32(out + 8, img.height);
  put32(out + 12, img.mip_count);
  put32(out + 16, img.avg_color);
  return true;
}

// ASCII only, in every build and locale: cache names must not change with them.
wchar_t ascii_lower_wide(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

std::wstring bc7_cache_key_path(const std::wstring& png_path) {
  std::wstring lowered = png_path;
  for (wchar_t& c : lowered) c = c == L'/' ? L'\\' : ascii_lower_wide(c);
  static const std::wstring kMarker = L"\\textures\\";
  size_t at = lowered.rfind(kMarker);
  return at == std::wstring::npos ? lowered : lowered.substr(at + kMarker.size());
}

std::wstring bc7_cache_file_name(const std::wstring& folder, const std::string& key_path_utf8, uint64_t size,
                                 uint64_t write_time) {
  // The separators keep the fields apart, so size 12 with time 3 hashes differently from size 1
  // with time 23. An edited PNG gets a new name, and its old file is left for eviction.
  std::string text = key_path_utf8 + "|" + std::to_string(size) + "|" + std::to_string(write_time);
  uint64_t hash = XXH64(text.data(), text.size(), kBc7NameSeed);
  char name[32];
  // 1 + 16 + 4 characters plus the terminator fit in name. %016llx zero-pads, so the hash part is
  // always the 16 hex digits that is_cache_file_name expects.
  std::snprintf(name, sizeof name, "/%016llx.bc7", static_cast<unsigned long long>(hash));
  // The characters are all ASCII, so widening them byte by byte is exact.
  return folder + std::wstring(name, name + std::strlen(name));
}

bool is_cache_file_name(const std::wstring& name) {
  // 20 is 16 hex digits plus ".bc7".
  return name.size() == 20 && starts_with_16_hex(name) && ends_with_ascii_nocase(name, L".bc7");
}

bool is_stale_cache_name(const std::wstring& name) {
  if (!starts_with_16_hex(name)) return false;
  // ".tmp" is matched anywhere because bc7_file_write appends a thread id after it.
  return name.find(L".tmp") != std::wstring::npos || ends_with_ascii_nocase(name, L".rgba");
}

uint64_t cache_evict(std::vector<CacheFileRecord> records, uint64_t sum, uint64_t budget,
                     const std::function<bool(const std::wstring&)>& del) {
  if (sum <= budget) return sum;
  std::stable_sort(records.begin(), records.end(),
                   [](const CacheFileRecord& a, const CacheFileRecord& b) { return a.write_time < b.write_time; });
  // For example, a budget of 1000 gives 900 + 0 = 900, and a budget of 15 gives 9 + 4 = 13.
  const uint64_t target = budget / 10 * 9 + budget % 10 * 9 / 10;  // budget * 9 / 10 without overflow
  for (const CacheFileRecord& r : records) {
    if (sum <= target) break;
    // A failed deletion leaves sum unchanged, and the loop goes on to the next-oldest file.
    if (del(r.path)) sum -= r.size;
  }
  return sum;
}

bool disk_space_low_cached(bool (*query)(uint64_t* available)) {
  const uint64_t now = g_tex_clock.now_ms();
  const uint64_t last = g_disk_query_ms.load();
  // Within kDiskQueryMs of the last query, the stored answer is returned without asking again.
  if (last != kNeverQueried && now - last <= kDiskQueryMs) return g_disk_low.load();
  uint64_t available = 0;
  // A null query or a failed query counts as not low, and that answer is cached like any other.
  bool low = query && query(&available) && available < kDiskLowBytes;
  g_disk_low.store(low);
  g_disk_query_ms.store(now);
  return low;
}

void disk_space_forget() { g_disk_query_ms.store(kNeverQueried); }

void tex_recent_note(uint32_t request_key, uint32_t tex_key, const std::wstring& path, const TexReplImg& img) {
  if (path.empty()) return;
  // An entry with the same request key is overwritten, so the table holds one entry per key with
  // its latest use time.
  g_tex_recent.entries[request_key] = TexRecentEntry{tex_key, path, tex_img_bytes(img), g_tex_clock.now_ms()};
  g_tex_recent.changed = true;
}
