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
