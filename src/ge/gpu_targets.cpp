#include "ge/gpu_targets.h"

#include <algorithm>
#include <cstdio>

#include "runtime/service_stubs.h"
#include "textures/hdfont.h"

bool gpu_on = false;
std::vector<u32> g_shown_fbs;

void display_fb_note(u32 fb) {
  if (!display_fb_shown(fb)) g_shown_fbs.push_back(fb);
}

bool display_fb_shown(u32 fb) { return std::find(g_shown_fbs.begin(), g_shown_fbs.end(), fb) != g_shown_fbs.end(); }

// Without targets no range can be shadowed, so nothing is marked.
void vram_mark_dirty(u32, u32) {}

void gpu_targets_clear() {
  interp_reset_targets();
  hdfont_clear();
}

void gpu_targets_reset() { interp_reset_targets(); }

void gpu_renderer_enable(bool on) {
  gpu_on = on;
  fprintf(stderr, "[gpu] renderizador por GPU %s\n", on ? "ligado" : "desligado");
  if (on) return;
  gpu_targets_reset();
  tex_caches_clear();
}

void gpu_targets_readback_all() {}
