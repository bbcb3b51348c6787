// The command interpreter: fetches a list's words, keeps the register file and
// acts on the commands that move the list, load matrices, palettes and blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ge/ge_prim.h"
#include "ge/ge_state.h"
#include "ge/gpu_targets.h"
#include "hle/kernel.h"
#include "raster/raster_shared.h"
#include "runtime/guest_memory.h"
#include "runtime/host_helpers.h"

namespace {

// Command addresses keep only their low 28 bits.
constexpr u32 kAddr28 = 0x0FFFFFFF;
// Size of the ring of recent fetch addresses that a runaway report prints.
constexpr int kHistory = 48;

enum GeCmd : u32 {
  CMD_VADDR = 0x01, CMD_IADDR = 0x02, CMD_PRIM = 0x04, CMD_JUMP = 0x08, CMD_CALL = 0x0A, CMD_RET = 0x0B,
  CMD_END = 0x0C, CMD_SIGNAL = 0x0E, CMD_FINISH = 0x0F, CMD_BASE = 0x10, CMD_OFFSET = 0x13, CMD_ORIGIN = 0x14,
  CMD_BONE_NUM = 0x2A, CMD_BONE_DATA = 0x2B, CMD_WORLD_NUM = 0x3A, CMD_WORLD_DATA = 0x3B, CMD_VIEW_NUM = 0x3C,
  CMD_VIEW_DATA = 0x3D, CMD_PROJ_NUM = 0x3E, CMD_PROJ_DATA = 0x3F, CMD_TGEN_NUM = 0x40, CMD_TGEN_DATA = 0x41,
  CMD_FRAMEBUF = 0x9C, CMD_CLUT_LOAD = 0xC4, CMD_TRANSFER = 0xEA,
};

// Read once: HM_GE_MAXCMDS as a base-10 whole number, or 2000000 when it is unset or does not
// parse. A value of 0 stops every list before its first command.
u64 max_commands() {
  static const u64 n = [] {
    constexpr u64 kDefaultMaxCommands = 2000000;
    const char* v = getenv("HM_GE_MAXCMDS");
    u64 n = 0;
    return v && parse_whole_number(v, 10, &n) ? n : kDefaultMaxCommands;
  }();
  return n;
}

// Only whether GE_TRACE is set matters, and only at first use.
bool trace_on() {
  static const bool on = getenv("GE_TRACE") != nullptr;
  return on;
}

// Base 0x08000000, data 0x001234 and offset 0 give 0x08001234, with the sum masked to 28 bits.
u32 target_addr(const GeList& l, u32 data) { return ((data | l.base) + l.offset) & kAddr28; }

void load_matrix(float* m, int size, GeMatrixLoad which, u32 data) {
  // n is the next element to load; writes past the matrix's size are dropped until a NUM command
  // sets the index again.
  s32& n = g_ge_state.load[which];
  if (n >= 0 && n < size) m[n++] = ge_reg_float(data);
}

// The callback runs guest code that may queue or resume lists, and even replace
// the list map through a state restore; the caller looks its list up again.
void run_callback(s32 cbid, bool finish, u32 data) {
  auto it = g_ge_callbacks.find(cbid);
  if (it == g_ge_callbacks.end()) return;
  // Copied, since the guest callback may erase the entry.
  const GeCallback cb = it->second;
  u32 func = finish ? cb.finish_func : cb.signal_func;
  u32 arg = finish ? cb.finish_arg : cb.signal_arg;
  // Only the low 16 bits of the command data reach the guest routine, and a zero routine address
  // means no call.
  if (func != 0) call_guest_routine(func, data & 0xFFFF, arg, 0, 0);
}

// Copies what the source window holds and zero-fills the rest of the palette
// bytes, so a short window near its end is never read past.
void clut_load(u32 data) {
  const u32* reg = g_ge_state.reg;
  // The high part comes from register 0xB1, shifted into bits 24 to 27, and the low 24 bits from
  // 0xB0.
  u32 src = ((reg[0xB1] << 8) & 0x0F000000) | (reg[0xB0] & 0xFFFFFF);
  // Length is counted in 32-byte blocks, so data 8 loads 256 bytes.
  u32 len = (data & 0x3F) * 32;
  u8* dst = g_ge_state.clut;
  u32 room = ge_window_room(src);
  u32 copy = 0;
  if (room > kGeGuardBytes) copy = len < room ? len : room;  // else an invalid source: zeros
  if (copy) memcpy(dst, g_guest_base + src, copy);
  memset(dst + copy, 0, len - copy);
  g_ge_state.clut_len = (s32)len;
}

void block_transfer(u32 data) {
  // The transfer may overwrite cached texture memory, so the cache is dropped and the transfer
  // generation advanced first.
  raster_texcache_invalidate();
  g_xfer_generation++;
  const u32* reg = g_ge_state.reg;
  // Bit 0 of the data selects 4-byte pixels, else 2-byte.
  u32 bpp = (data & 1) ? 4 : 2;
  u32 dst_base = (reg[0xB4] & 0xFFFFFF) | ((reg[0xB5] >> 16) << 24);
  u32 dst_width = reg[0xB5] & 0xFFFF;
  u32 src_base = (reg[0xB2] & 0xFFFFFF) | ((reg[0xB3] >> 16) << 24);
  u32 src_width = reg[0xB3] & 0xFFFF;
  // An invalid source or destination base cancels the whole transfer.
  if (ge_window_room(dst_base & kAddr28) <= kGeGuardBytes || ge_window_room(src_base & kAddr28) <= kGeGuardBytes) return;
  u32 width = (reg[0xEE] & 0x3FF) + 1, rows = ((reg[0xEE] >> 10) & 0x3FF) + 1;
  // The start offset is x plus y times the buffer width, in pixels: x 4, y 2, width 512 and 4
  // bytes per pixel give (4 + 1024) * 4 = 4112 bytes.
  u32 dst = dst_base + ((reg[0xEC] & 0x3FF) + dst_width * ((reg[0xEC] >> 10) & 0x3FF)) * bpp;
  u32 src = src_base + ((reg[0xEB] & 0x3FF) + src_width * ((reg[0xEB] >> 10) & 0x3FF)) * bpp;
  const u32 dst_start = dst, row_bytes = width * bpp;
  for (u32 y = 0; y < rows; y++) {
    u32 d = dst & kAddr28, s = src & kAddr28;
    // Rows that would run past either window are skipped one by one; memmove lets source and
    // destination overlap.
    if (ge_window_room(d) >= row_bytes && ge_window_room(s) >= row_bytes)
      memmove(g_guest_base + d, g_guest_base + s, row_bytes);
    dst += dst_width * bpp;
    src += src_width * bpp;
  }
  // The dirty span runs from the first destination pixel to the end of the last row.
  vram_mark_dirty(dst_start, bpp * (width + (rows - 1) * dst_width));
}

void runaway_stop(s32 id, GeList& l, u64 count, const u32* history) {
  fprintf(stderr,
          "[ge] lista fugitiva (comandos demais): inicio=%08x pc=%08x stall=%08x cbid=%u. Ultimos comandos (pc cmd "
          "dado):\n",
          l.start, l.pc, l.stall, (u32)l.cbid);
  // Prints up to the last 48 fetch addresses, oldest first, rereading each command word from guest
  // memory.
  u64 n = count < (u64)kHistory ? count : (u64)kHistory;
  for (u64 i = count - n; i < count; i++) {
    u32 at = history[i % kHistory];
    u32 w = guest_read32(at);
    fprintf(stderr, "  %08x %02x %06x\n", at, w >> 24, w & 0xFFFFFF);
  }
  // Ends the list and queues it as finished, just as an END command does.
  l.done = true;
  g_ge_done.push_back(id);
}

}  // namespace

void ge_run_list(s32 id) {
  raster_texcache_invalidate();
  const u64 limit = max_commands();
  const bool trace = trace_on();
  u32 history[kHistory];
  // operator[] creates an empty entry when the id is unknown.
  GeList* l = &g_ge_lists[id];
  u32* reg = g_ge_state.reg;
  for (u64 count = 0;; count++) {
    if (l->done) {
      g_ge_done.push_back(id);
      return;
    }
    // Reaching the stall address pauses the list without finishing it; a later stall update
    // resumes it from here.
    if (l->stall != 0 && ((l->stall ^ l->pc) & kAddr28) == 0) return;
    // The fetch address must hold a whole word in a window; a pc that wandered
    // off guest memory stops the list like a runaway.
    if (count + 1 > limit || ge_window_room(l->pc & kGuestAddrMask) < 4) {
      runaway_stop(id, *l, count, history);
      return;
    }
    const u32 at = l->pc;
    // The ring keeps the last 48 fetch addresses, indexed by the command count.
    history[count % kHistory] = at;
    const u32 word = guest_read32(at);
    // pc advances before the command acts, so CALL saves the address after itself.
    l->pc += 4;
    const u32 cmd = word >> 24, data = word & 0xFFFFFF;
    if (trace) fprintf(stderr, "[ge %08x] %02x %06x\n", at, cmd, data);
    // The frame buffer register is compared before it is stored, so the texture cache is dropped
    // only on a real change.
    if (cmd == CMD_FRAMEBUF) {
      if (data != reg[CMD_FRAMEBUF]) {
        raster_texcache_invalidate();
        reg[CMD_FRAMEBUF] = data;
      }
      continue;
    }
    // Every other command's data lands in the register file, where clut_load, block_transfer and
    // the primitive code read it.
    reg[cmd] = data;
    switch (cmd) {
      case CMD_VADDR: g_ge_state.vaddr = target_addr(*l, data); break;
      case CMD_IADDR: g_ge_state.iaddr = target_addr(*l, data); break;
      case CMD_PRIM: ge_prim(data); break;
      case CMD_CALL:
        // With the stack full, the return address is not saved, but the call still jumps.
        if (l->depth < kGeCallDepth) l->stack[l->depth++] = l->pc;
        l->pc = target_addr(*l, data & 0xFFFFFC);
        break;
      case CMD_JUMP: l->pc = target_addr(*l, data & 0xFFFFFC); break;
      case CMD_RET:
        // A return with nothing on the stack is ignored.
        if (l->depth > 0) l->pc = l->stack[--l->depth];
        break;
      case CMD_END:
        l->done = true;
        g_ge_done.push_back(id);
        return;
      case CMD_SIGNAL:
      case CMD_FINISH: {
        run_callback(l->cbid, cmd == CMD_FINISH, data);
        // Looked up again because the callback may have changed or replaced the list map; if the
        // list is gone, running stops.
        auto it = g_ge_lists.find(id);
        if (it == g_ge_lists.end()) return;
        l = &it->second;
        break;
      }
      case CMD_BASE: l->base = (data << 8) & 0x0F000000; break;
      case CMD_OFFSET: l->offset = data << 8; break;
      // The offset becomes this command's own address.
      case CMD_ORIGIN: l->offset = at; break;
      case CMD_BONE_NUM: g_ge_state.load[GE_LOAD_BONE] = (s32)(data & 0x7F); break;
      case CMD_BONE_DATA: load_matrix(g_ge_state.bones, 96, GE_LOAD_BONE, data); break;
      case CMD_WORLD_NUM: g_ge_state.load[GE_LOAD_WORLD] = (s32)(data & 0xF); break;
      case CMD_WORLD_DATA: load_matrix(g_ge_state.world, 12, GE_LOAD_WORLD, data); break;
      case CMD_VIEW_NUM: g_ge_state.load[GE_LOAD_VIEW] = (s32)(data & 0xF); break;
      case CMD_VIEW_DATA: load_matrix(g_ge_state.view, 12, GE_LOAD_VIEW, data); break;
      case CMD_PROJ_NUM: g_ge_state.load[GE_LOAD_PROJ] = (s32)(data & 0xF); break;
      case CMD_PROJ_DATA: load_matrix(g_ge_state.proj, 16, GE_LOAD_PROJ, data); break;
      case CMD_TGEN_NUM: g_ge_state.load[GE_LOAD_TEXGEN] = (s32)(data & 0xF); break;
      case CMD_TGEN_DATA: load_matrix(g_ge_state.texgen, 12, GE_LOAD_TEXGEN, data); break;
      case CMD_CLUT_LOAD: clut_load(data); break;
      case CMD_TRANSFER: block_transfer(data); break;
      default: break;
    }
  }
}
