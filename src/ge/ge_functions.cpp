/*
 * Implements the GE and display system calls declared in the header and registers them by name
 * through a static object built at program start. List calls hand off to ge_enqueue, ge_process
 * and ge_sync, and callback calls keep their descriptors in g_ge_callbacks. Showing a frame buffer
 * both records it in g_displayed_fb and tells the draw watchers.
 */
#include "ge/ge_functions.h"

#include <cstring>

#include "ge/draw_watchers.h"
#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"

namespace {

constexpr u32 kEdramAddr = 0x04000000;
constexpr u32 kEdramSize = 0x00200000;
constexpr u32 kFramesPerSecBits = 0x426FC29F;  // 59.94006

// Every answer goes in v0.
void answer(CpuContext* c, u32 v) { c->gpr[R_V0] = v; }

}  // namespace

void sceGeEdramGetAddr(CpuContext* c) { answer(c, kEdramAddr); }
void sceGeEdramGetSize(CpuContext* c) { answer(c, kEdramSize); }
void sceGeEdramSetAddrTranslation(CpuContext* c) { answer(c, kEdramSize); }

void sceGeSetCallback(CpuContext* c) {
  // Ids are handed out in increasing order from a counter.
  s32 id = g_ge_next_cb_id++;
  // a0 points at a descriptor of four words, which are copied at registration, so later changes to
  // that guest memory have no effect.
  u32 desc = c->gpr[R_A0];
  g_ge_callbacks[id] = GeCallback{guest_read32(desc), guest_read32(desc + 4), guest_read32(desc + 8),
                                  guest_read32(desc + 12)};
  answer(c, (u32)id);
}

void sceGeUnsetCallback(CpuContext* c) {
  // An unknown id is erased without complaint and still answers 0.
  g_ge_callbacks.erase((s32)c->gpr[R_A0]);
  answer(c, 0);
}

void sceGeListEnQueue(CpuContext* c) {
  answer(c, (u32)ge_enqueue(c->gpr[R_A0], c->gpr[R_A1], (s32)c->gpr[R_A2]));
}
// Behaves exactly like sceGeListEnQueue.
void sceGeListEnQueueHead(CpuContext* c) { sceGeListEnQueue(c); }

void sceGeListUpdateStallAddr(CpuContext* c) {
  s32 id = (s32)c->gpr[R_A0];
  u32 stall = c->gpr[R_A1];
  // Answers 0 even for an unknown id; a known list gets its new stall address and runs on up to
  // it.
  answer(c, 0);
  auto it = g_ge_lists.find(id);
  if (it == g_ge_lists.end()) return;
  it->second.stall = stall;
  ge_process(id);
}

void sceGeListSync(CpuContext* c) {
  answer(c, 0);
  ge_sync();
}
void sceGeDrawSync(CpuContext* c) { sceGeListSync(c); }
void sceGeBreak(CpuContext* c) { answer(c, 0); }
void sceGeContinue(CpuContext* c) { answer(c, 0); }
void sceDisplaySetMode(CpuContext* c) { answer(c, 0); }

DisplayedFb g_displayed_fb;

void display_set_framebuf(u32 addr, u32 stride, u32 format) {
  g_displayed_fb.addr = addr;
  // A stride of 0 falls back to 512 pixels.
  g_displayed_fb.stride = stride == 0 ? 512 : stride;
  g_displayed_fb.format = format;
}

void sceDisplaySetFrameBuf(CpuContext* c) {
  u32 addr = c->gpr[R_A0], stride = c->gpr[R_A1], format = c->gpr[R_A2];
  // A null address is still recorded, but the watchers are not told, since no buffer is shown.
  if (addr != 0) {
    u32 fb = ge_fb_norm(addr);
    display_fb_note(fb);
    g_draw_watchers.menu_frame_end(fb);
    g_draw_watchers.overlay_frame_end(fb);
  }
  display_set_framebuf(addr, stride, format);
  answer(c, 0);
}

void sceDisplayGetFramePerSec(CpuContext* c) {
  u32 bits = kFramesPerSecBits;
  // The float's bit pattern goes into the first FPU register as the float result.
  memcpy(&c->fpr[0], &bits, 4);
  answer(c, 0);
}

namespace {

// Built during static initialisation, so every name is registered before main runs.
struct GeRegistration {
  GeRegistration() {
    hle_register("sceGeEdramGetAddr", sceGeEdramGetAddr);
    hle_register("sceGeEdramGetSize", sceGeEdramGetSize);
    hle_register("sceGeEdramSetAddrTranslation", sceGeEdramSetAddrTranslation);
    hle_register("sceGeSetCallback", sceGeSetCallback);
    hle_register("sceGeUnsetCallback", sceGeUnsetCallback);
    hle_register("sceGeListEnQueue", sceGeListEnQueue);
    hle_register("sceGeListEnQueueHead", sceGeListEnQueueHead);
    hle_register("sceGeListUpdateStallAddr", sceGeListUpdateStallAddr);
    hle_register("sceGeListSync", sceGeListSync);
    hle_register("sceGeDrawSync", sceGeDrawSync);
    hle_register("sceGeBreak", sceGeBreak);
    hle_register("sceGeContinue", sceGeContinue);
    hle_register("sceDisplaySetMode", sceDisplaySetMode);
    hle_register("sceDisplaySetFrameBuf", sceDisplaySetFrameBuf);
    hle_register("sceDisplayGetFramePerSec", sceDisplayGetFramePerSec);
  }
};
const GeRegistration g_ge_registration;

}  // namespace
