// The system functions of the GE and display libraries, registered by name at
// start-up. Each reads its arguments from a0 to a3 and answers in v0.
#pragma once

#include "runtime/guest.h"

void sceGeEdramGetAddr(CpuContext* c);
void sceGeEdramGetSize(CpuContext* c);
void sceGeEdramSetAddrTranslation(CpuContext* c);
void sceGeSetCallback(CpuContext* c);
void sceGeUnsetCallback(CpuContext* c);
void sceGeListEnQueue(CpuContext* c);
void sceGeListEnQueueHead(CpuContext* c);
void sceGeListUpdateStallAddr(CpuContext* c);
void sceGeListSync(CpuContext* c);
void sceGeDrawSync(CpuContext* c);
void sceGeBreak(CpuContext* c);
void sceGeContinue(CpuContext* c);
void sceDisplaySetMode(CpuContext* c);
void sceDisplaySetFrameBuf(CpuContext* c);
void sceDisplayGetFramePerSec(CpuContext* c);

// The frame buffer the game shows: guest address (0 none yet), stride in pixels, format 0..3.
struct DisplayedFb {
  u32 addr = 0;
  u32 stride = 512;
  u32 format = 3;
};
extern DisplayedFb g_displayed_fb;
void display_set_framebuf(u32 addr, u32 stride, u32 format);
