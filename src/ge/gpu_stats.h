// What the frame step's statistics take of the GPU texture cache.
#pragma once

// Textures created on the GPU since the last call.
struct TexStats {
  int created = 0;
  double mb = 0, memory_ms = 0, copy_ms = 0, png_wait_ms = 0;
};
TexStats gpu_tex_stats_take();
// The window's texture switch: forgets upscale results, then empties the GPU texture cache.
void tex_caches_clear();
