// A decoded replacement texture and the texture packs' disk-cache settings,
// shared by the texture workers, the BC7 disk cache and the GPU texture cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct TexReplImg {
  uint32_t width = 0, height = 0;  // level 0
  std::vector<uint32_t> pixels;    // level 0 RGBA (red in the lowest byte); empty with BC7 data only
  std::vector<uint32_t> mips;      // CPU mip levels below level 0, largest first
  std::vector<uint8_t> bc7;        // BC7 blocks of every level, level 0 first
  uint32_t mip_count = 0;          // levels in bc7 (0 for an RGBA image)
  uint32_t avg_color = 0xFFFFFFFF;  // 0x00BBGGRR of the opaque pixels, or none
};

// What an image costs in every budget: its words and its BC7 bytes.
inline uint64_t tex_img_bytes(const TexReplImg& img) {
  return 4 * (uint64_t(img.pixels.size()) + img.mips.size()) + img.bc7.size();
}

// The BC7 disk cache's settings: filled once by the texture start-up from
// HM_TEX_CACHE_DIR, HM_TEX_BC7 and HM_TEX_DISK_MB (tests set them directly).
struct TexDiskSettings {
  std::wstring folder = L"texcache";
  std::atomic<bool> bc7_on{true};  // switched off for the run when the GPU refuses BC7
  uint64_t budget = uint64_t(8192) << 20;
};
extern TexDiskSettings g_tex_disk;
