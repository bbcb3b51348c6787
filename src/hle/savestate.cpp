// Save states: serving requests, the memory image and the order in which every
// part's snapshot is taken and restored.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/mpeg.h"
#include "ge/gpu_targets.h"
#include "hle/frame_loop_hooks.h"
#include "hle/kernel.h"
#include "hle/kernel_sched.h"
#include "hle/kernel_switch.h"
#include "hle/savestate.h"
#include "runtime/fatal.h"
#include "runtime/guest_memory.h"

// The slots live only in memory; a slot stays invalid until its first save.
SaveSlot g_slots[kStateSlots];
// request_state stores this word from any thread; service_state_request swaps it back to 0.
std::atomic<int32_t> g_state_request{0};

namespace {

constexpr size_t kStatusMax = 159;

struct MemoryWindow {
  uint32_t guest;
  uint32_t length;
};
// Image order: scratchpad, video memory, main memory.
constexpr MemoryWindow kWindows[] = {
    {kScratchpadStart, kScratchpadSize}, {kVramStart, kVramSize}, {kRamStart, kRamSize}};
// The image is exactly the three windows added together, so the copies in save_into fill
// slot.memory, and load_from reads the same offsets in the same order.
static_assert(kScratchpadSize + kVramSize + kRamSize == kStateImageBytes);

// last_state_status returns a copy of this string.
std::string g_state_status;

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void set_status(const char* text) { g_state_status.assign(text, strnlen(text, kStatusMax)); }

// Slot numbers shown to the user count from 1; the message goes to the status, to stderr and to an
// on-screen notice.
void fail(int slot, const char* text) {
  char status[256];
  snprintf(status, sizeof status, "ERROR slot %d: %s", slot + 1, text);
  set_status(status);
  fprintf(stderr, "[savestate] %s\n", g_state_status.c_str());
  char toast[256];
  snprintf(toast, sizeof toast, "State: %s", text);
  g_show_notice(toast);
}

// format takes the 1-based slot number as its only argument; the log line adds the milliseconds
// since started_ms.
void succeed(int slot, const char* caption, const char* format, double started_ms) {
  char status[256];
  snprintf(status, sizeof status, format, slot + 1);
  set_status(status);
  fprintf(stderr, "[savestate] %s (%.0f ms)\n", g_state_status.c_str(), now_ms() - started_ms);
  char toast[256];
  snprintf(toast, sizeof toast, "%s %d", caption, slot + 1);
  g_show_notice(toast);
}

void save_into(int slot_index) {
  SaveSlot& slot = g_slots[slot_index];
  // The slot keeps whatever it held before.
  if (mpeg_movie_playing()) return fail(slot_index, "not while a movie plays");
  const double started = now_ms();
  // Runs before the memory copy, so whatever it writes to guest memory is included in the image.
  gpu_targets_readback_all();
  // A second save into the same slot reuses the buffer, which is already the right size.
  slot.memory.resize(kStateImageBytes);
  size_t at = 0;
  for (const MemoryWindow& w : kWindows) {
    memcpy(slot.memory.data() + at, guest_ptr(w.guest), w.length);
    at += w.length;
  }
  // Each snapshot is a new shared_ptr; assigning it releases the slot's previous one once nothing
  // else holds it.
  slot.kernel = kernel_snapshot();
  slot.host = runtime_snapshot();
  slot.modules = modules_snapshot();
  slot.ge = ge_state_snapshot();
  slot.audio = audio_snapshot();
  slot.io = io_snapshot();
  slot.dialogs = utility_snapshot();
  slot.frame = current_frame();
  // valid is set only after every part has been taken.
  slot.valid = true;
  slot.time_us = virtual_time_us();
  succeed(slot_index, "State saved to slot", "saved %d", started);
}

void load_from(int slot_index) {
  const SaveSlot& slot = g_slots[slot_index];
  if (!slot.valid) return fail(slot_index, "empty slot");
  if (mpeg_movie_playing()) return fail(slot_index, "not while a movie plays");
  const double started = now_ms();
  gpu_targets_readback_all();
  size_t at = 0;
  for (const MemoryWindow& w : kWindows) {
    memcpy(guest_ptr(w.guest), slot.memory.data() + at, w.length);
    at += w.length;
  }
  // Guest memory is already replaced at this point, so a failed kernel restore ends the process
  // instead of returning.
  if (!kernel_restore(*slot.kernel)) {
    fail(slot_index, "could not bring the thread stacks back");
    exit_with(EXIT_RESTORE_STACKS);
  }
  // Not the reverse of the save: audio before files, the graphics engine last.
  runtime_restore(*slot.host);
  modules_restore(*slot.modules);
  audio_restore(*slot.audio);
  io_restore(*slot.io);
  utility_restore(*slot.dialogs);
  ge_state_restore(slot.ge);
  succeed(slot_index, "State loaded from slot", "loaded %d", started);
}

}  // namespace

// --- the kernel's pair ---

namespace {

// The bytes from the saved stack pointer to the top of the stack, when the
// thread has a live frame there.
std::vector<u8> live_stack(const GuestThread& t) {
  // For example, a stack at S of size 0x10000 with sp at S + 0xF000 gives its top 0x1000 bytes; no
  // committed stack, no sp, a dormant or dead thread, or an sp outside [stack, top) gives nothing.
  const HostCoroutine& co = t.co;
  if (!co.committed || co.sp == nullptr || co.stack == nullptr) return {};
  if (t.state == THREAD_DORMANT || t.state == THREAD_DEAD) return {};
  const auto* top = static_cast<const u8*>(co.stack) + co.size;
  const auto* sp = static_cast<const u8*>(co.sp);
  if (sp >= top || sp < static_cast<const u8*>(co.stack)) return {};
  return std::vector<u8>(sp, top);
}

bool listed_in(const std::vector<GuestThread*>& threads, const GuestThread* t) {
  for (const GuestThread* s : threads)
    if (s == t) return true;
  return false;
}

}  // namespace

// The thread table keeps its pointers, while thread_copies and stacks hold values at the same
// indices, so kernel_restore can write each copy back into the object it came from.
std::shared_ptr<KernelSnap> kernel_snapshot() {
  auto snap = std::make_shared<KernelSnap>();
  snap->blocks = g_blocks;
  snap->next_uid = g_next_uid;
  snap->now_us = g_now_us;
  snap->next_vblank_us = g_next_vblank_us;
  snap->ready_seq = g_ready_seq;
  snap->subintr = g_subintr;
  snap->semas = g_semas;
  snap->evfs = g_evfs;
  snap->fpls = g_fpls;
  snap->vpls = g_vpls;
  snap->vpl_allocs = g_vpl_allocs;
  snap->mbxs = g_mbxs;
  snap->kernel_modules = g_modules;
  snap->intr_ctx = g_intr_ctx;
  snap->intr_ready = g_intr_ready;
  snap->threads = g_threads;
  snap->thread_copies.reserve(g_threads.size());
  snap->stacks.reserve(g_threads.size());
  for (const GuestThread* t : g_threads) {
    snap->thread_copies.push_back(*t);
    snap->stacks.push_back(live_stack(*t));
  }
  return snap;
}

bool kernel_restore(const KernelSnap& snap) {
  // Threads made after the save stay allocated but never run again.
  for (GuestThread* t : g_threads) {
    if (listed_in(snap.threads, t)) continue;
    t->state = THREAD_DEAD;
    thread_host_stack_release(t);
  }
  for (size_t i = 0; i < snap.threads.size(); ++i) {
    GuestThread* t = snap.threads[i];
    const GuestThread& saved = snap.thread_copies[i];
    // The host coroutine is taken before the assignment below overwrites it with the saved one.
    const HostCoroutine current = t->co;
    *t = saved;
    if (saved.co.stack == nullptr) {
      t->co = current;  // not started at the save: keep the host stack it has now
    } else {
      t->co.committed = current.committed;  // the commit state is the present one
    }
    const std::vector<u8>& bytes = snap.stacks[i];
    if (bytes.empty()) continue;
    // The host stack has to be committed before the saved bytes can be written into it; on failure
    // the restore stops with threads partly rewritten.
    if (!thread_host_stack_commit(t)) return false;
    // Back to the very addresses they were taken from: the frame pointers in
    // them stay valid.
    memcpy(t->co.sp, bytes.data(), bytes.size());
  }
  // Replacing the table drops threads made after the save, and the uid map is rebuilt from the
  // restored table alone.
  g_threads = snap.threads;
  g_thread_by_uid.clear();
  for (GuestThread* t : g_threads) g_thread_by_uid[t->uid] = t;
  // After a restore no thread is current, and the vblank-handler flag is cleared as well.
  std::atomic_ref<GuestThread*>(g_current).store(nullptr, std::memory_order_relaxed);
  g_in_vblank_handlers = false;
  g_blocks = snap.blocks;
  g_next_uid = snap.next_uid;
  set_virtual_time(snap.now_us);
  g_next_vblank_us = snap.next_vblank_us;
  g_ready_seq = snap.ready_seq;
  g_subintr = snap.subintr;
  g_semas = snap.semas;
  g_evfs = snap.evfs;
  g_fpls = snap.fpls;
  g_vpls = snap.vpls;
  g_vpl_allocs = snap.vpl_allocs;
  g_mbxs = snap.mbxs;
  g_modules = snap.kernel_modules;
  g_intr_ctx = snap.intr_ctx;
  g_intr_ready = snap.intr_ready;
  return true;
}

// --- requests ---

void request_state(uint32_t slot, int load) {
  if (slot >= static_cast<uint32_t>(kStateSlots)) return;
  // For example, a load of slot 2 gives 2 * 2 + 1 + 1 = 6, and a save of slot 0 gives 1.
  g_state_request.store(static_cast<int32_t>(slot * 2 + 1 + (load != 0 ? 1 : 0)));
}

std::string last_state_status() { return g_state_status; }

void service_state_request() {
  if (g_state_request.load() == 0) return;
  // exchange reads and clears in one step, so a request stored after the load above is the one
  // served, and none is served twice.
  const int32_t word = g_state_request.exchange(0);
  // Any word outside 1..8 is dropped.
  if (word <= 0 || word > 2 * kStateSlots) return;
  // Word 6 gives slot (6 - 1) / 2 = 2, and its odd offset 5 selects a load.
  const int slot = (word - 1) / 2;
  if (((word - 1) & 1) != 0) {
    load_from(slot);
  } else {
    save_into(slot);
  }
}
