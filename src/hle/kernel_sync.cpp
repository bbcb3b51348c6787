// Semaphores, event flags and message boxes.
#include <algorithm>
#include <cstring>

#include "hle/kernel_sched.h"
#include "hle/kernel_sync.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/hle_args.h"

std::map<u32, Semaphore> g_semas;
std::map<u32, EventFlag> g_evfs;
std::map<u32, MessageBox> g_mbxs;

// An entry can outlive its wait (termination leaves it in place), so every walk rechecks state,
// kind and uid.
bool waiter_valid(const GuestThread* t, WaitKind kind, u32 uid) {
  return t->state == THREAD_WAITING && t->wait_kind == kind && t->wait_obj == uid;
}

// The erase keeps a re-waiting thread from holding two places, the older one ahead of its turn.
void queue_waiter(WaiterQueue& queue, GuestThread* t) {
  queue.erase(std::remove(queue.begin(), queue.end(), t), queue.end());
  queue.push_back(t);
}

// Only reads; writing back the time left is the caller's part.
u32 read_timeout(u32 ptr) { return ptr ? guest_read32(ptr) : 0; }

bool evf_match(EventFlag& flag, u32 wanted, u32 mode, u32 out) {
  // Example: bits 0x6, wanted 0x3: OR holds (0x2 is set), AND fails.
  bool holds = (mode & kEvfWaitOr) ? (flag.bits & wanted) != 0 : (flag.bits & wanted) == wanted;
  if (!holds) return false;
  // out gets the bits as they were before any clearing.
  if (out) guest_write32(out, flag.bits);
  if (mode & kEvfClearAll) flag.bits = 0;
  // With both clear bits set the result is 0.
  if (mode & kEvfClearPattern) flag.bits &= ~wanted;
  return true;
}

namespace {

constexpr size_t kEvfNameMax = 31;

// From the front: stale entries go, valid waiters are served while the count
// covers them. First come, first served: a later waiter that wants less still
// waits behind one that wants more.
void serve_sema_queue(u32 uid, Semaphore& s) {
  auto& q = s.waiters;
  while (!q.empty()) {
    GuestThread* t = q.front();
    if (!waiter_valid(t, WAIT_SEMA, uid)) {
      q.erase(q.begin());
      continue;
    }
    // Example: count 2, front wants 3, next wants 1: the loop stops and both keep waiting.
    if (s.count < static_cast<s32>(t->wait_need)) break;
    // Subtracting as u32 keeps a wrap defined.
    s.count = static_cast<s32>(static_cast<u32>(s.count) - t->wait_need);
    q.erase(q.begin());
    wake_thread(t, 0);
  }
}

}  // namespace

// Only semaphores: the leaver may have been the head blocking smaller requests, e.g. head wants 5,
// next 1, count 2: once the head leaves, the next is served.
void wait_abandoned(WaitKind kind, u32 obj) {
  if (kind != WAIT_SEMA) return;
  auto it = g_semas.find(obj);
  if (it != g_semas.end()) serve_sema_queue(obj, it->second);
}

namespace {

// Wakes every valid waiter in queue order with result.
void wake_all_valid(const WaiterQueue& queue, WaitKind kind, u32 uid, u32 result) {
  // Entries stay; the woken threads no longer wait, so their entries turn stale.
  for (GuestThread* t : queue)
    if (waiter_valid(t, kind, uid)) wake_thread(t, result);
}

// --- semaphores ---

void sceKernelCreateSema(CpuContext* c) {
  u32 uid = take_uid();
  // a2 is the initial count, a3 the maximum; a0 and a1 are not read.
  g_semas[uid] = Semaphore{static_cast<s32>(a2(c)), static_cast<s32>(a3(c)), {}};
  ret(c, uid);
}

void sceKernelDeleteSema(CpuContext* c) {
  u32 uid = a0(c);
  auto it = g_semas.find(uid);
  if (it == g_semas.end()) return ret(c, kErrUnknownUid);
  // Waiters get kErrWaitDeleted before the erase; the result is set before maybe_preempt so the
  // caller has it whatever runs next.
  wake_all_valid(it->second.waiters, WAIT_SEMA, uid, kErrWaitDeleted);
  g_semas.erase(it);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelSignalSema(CpuContext* c) {
  u32 uid = a0(c);
  auto it = g_semas.find(uid);
  if (it == g_semas.end()) return ret(c, kErrUnknownUid);
  Semaphore& s = it->second;
  // Added as u32 so a wrap is defined; nothing caps it at max_count.
  s.count = static_cast<s32>(static_cast<u32>(s.count) + a1(c));
  serve_sema_queue(uid, s);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelWaitSema(CpuContext* c) {
  u32 uid = a0(c), need = a1(c), timeout_ptr = a2(c);
  auto it = g_semas.find(uid);
  if (it == g_semas.end()) return ret(c, kErrUnknownUid);
  Semaphore& s = it->second;
  // Queued threads are served first, stale entries included.
  if (s.count >= static_cast<s32>(need) && s.waiters.empty()) {
    s.count = static_cast<s32>(static_cast<u32>(s.count) - need);
    return ret(c, 0);
  }
  // Refused before any field or queue changes, so no entry is left behind.
  if (!can_block("sceKernelWaitSema")) return ret(c, kErrIllegalContext);
  g_current->wait_kind = WAIT_SEMA;
  g_current->wait_obj = uid;
  g_current->wait_need = need;
  queue_waiter(s.waiters, g_current);
  // 0 when served, kErrWaitDeleted on deletion, else whatever block_current gives.
  ret(c, block_current(timeout_ptr != 0, read_timeout(timeout_ptr)));
}

// --- event flags ---

void sceKernelCreateEventFlag(CpuContext* c) {
  EventFlag f{};
  // Names are cut at 31 characters; f was zero-filled, so the copy stays terminated.
  std::string name = guest_string(a0(c), kEvfNameMax);
  memcpy(f.name, name.data(), name.size());
  f.attr = a1(c);
  // init_bits keeps the creation pattern for the status record.
  f.bits = f.init_bits = a2(c);
  u32 uid = take_uid();
  g_evfs[uid] = std::move(f);
  ret(c, uid);
}

void sceKernelDeleteEventFlag(CpuContext* c) {
  u32 uid = a0(c);
  auto it = g_evfs.find(uid);
  if (it == g_evfs.end()) return ret(c, kErrUnknownUid);
  wake_all_valid(it->second.waiters, WAIT_EVF, uid, kErrWaitDeleted);
  g_evfs.erase(it);
  ret(c, 0);
  maybe_preempt();
}

void sceKernelSetEventFlag(CpuContext* c) {
  u32 uid = a0(c);
  auto it = g_evfs.find(uid);
  if (it == g_evfs.end()) return ret(c, kErrUnknownUid);
  EventFlag& f = it->second;
  f.bits |= a1(c);
  auto& q = f.waiters;
  // The index advances only past a kept entry; a match may clear bits, so later waiters test what
  // is left, e.g. bits 0x1, A wants 0x1 with ClearPattern, B wants 0x1: A wakes, B stays.
  for (size_t i = 0; i < q.size();) {
    GuestThread* t = q[i];
    if (!waiter_valid(t, WAIT_EVF, uid)) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (evf_match(f, t->wait_need, t->wait_mode, t->wait_out)) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
      wake_thread(t, 0);
    } else {
      ++i;
    }
  }
  ret(c, 0);
  maybe_preempt();
}

void sceKernelClearEventFlag(CpuContext* c) {
  auto it = g_evfs.find(a0(c));
  if (it == g_evfs.end()) return ret(c, kErrUnknownUid);
  // An AND: a1 holds the bits to keep, e.g. 0xF & 0x5 leaves 0x5.
  it->second.bits &= a1(c);
  ret(c, 0);
}

void sceKernelWaitEventFlag(CpuContext* c) {
  u32 uid = a0(c), wanted = a1(c), mode = a2(c), out = a3(c), timeout_ptr = t0(c);
  // Refused at once: a wait for no bits at all could block forever.
  if (mode & ~kEvfModeBits) return ret(c, kErrIllegalMode);
  if (wanted == 0) return ret(c, kErrEvfIllegalPattern);
  auto it = g_evfs.find(uid);
  if (it == g_evfs.end()) return ret(c, kErrUnknownUid);
  // g_current is null while the scheduler runs; the immediate test still works then, only blocking
  // needs a thread.
  if (g_current) {
    g_current->wait_need = wanted;
    g_current->wait_mode = mode;
    g_current->wait_out = out;
  }
  // A match returns at once even with others queued, unlike a semaphore wait.
  if (evf_match(it->second, wanted, mode, out)) return ret(c, 0);
  if (!can_block("sceKernelWaitEventFlag")) return ret(c, kErrIllegalContext);
  g_current->wait_kind = WAIT_EVF;
  g_current->wait_obj = uid;
  queue_waiter(it->second.waiters, g_current);
  ret(c, block_current(timeout_ptr != 0, read_timeout(timeout_ptr)));
}

void sceKernelReferEventFlagStatus(CpuContext* c) {
  auto it = g_evfs.find(a0(c));
  if (it == g_evfs.end()) return ret(c, kErrUnknownUid);
  const EventFlag& f = it->second;
  u32 rec = a1(c);
  if (rec) {
    // The first word is the record's size; each field is written only when the size covers it,
    // e.g. size 40 gets name and attr; the count includes stale entries.
    u32 size = guest_read32(rec);
    if (size >= 36) guest_write(rec + 4, f.name, sizeof f.name);
    if (size >= 40) guest_write32(rec + 36, f.attr);
    if (size >= 44) guest_write32(rec + 40, f.init_bits);
    if (size >= 48) guest_write32(rec + 44, f.bits);
    if (size >= 52) guest_write32(rec + 48, static_cast<u32>(f.waiters.size()));
  }
  ret(c, 0);
}

// --- message boxes ---

void sceKernelCreateMbx(CpuContext* c) {
  u32 uid = take_uid();
  g_mbxs[uid] = MessageBox{};
  ret(c, uid);
}

void sceKernelDeleteMbx(CpuContext* c) {
  // An unknown uid is also answered with 0.
  g_mbxs.erase(a0(c));
  ret(c, 0);
}

void sceKernelSendMbx(CpuContext* c) {
  auto it = g_mbxs.find(a0(c));
  if (it == g_mbxs.end()) return ret(c, kErrUnknownUid);
  // Sending wakes nobody: boxes here are only polled.
  it->second.messages.push_back(a1(c));
  ret(c, 0);
}

void sceKernelPollMbx(CpuContext* c) {
  auto it = g_mbxs.find(a0(c));
  if (it == g_mbxs.end()) return ret(c, kErrUnknownUid);
  auto& m = it->second.messages;
  // Empty returns kErrMbxEmpty at once instead of waiting.
  if (m.empty()) return ret(c, kErrMbxEmpty);
  guest_write32(a1(c), m.front());
  m.pop_front();
  ret(c, 0);
}

void register_sync_functions() {
  hle_register("sceKernelCreateSema", sceKernelCreateSema);
  hle_register("sceKernelDeleteSema", sceKernelDeleteSema);
  hle_register("sceKernelSignalSema", sceKernelSignalSema);
  hle_register("sceKernelWaitSema", sceKernelWaitSema);
  // The CB variants share the plain handlers.
  hle_register("sceKernelWaitSemaCB", sceKernelWaitSema);
  hle_register("sceKernelCreateEventFlag", sceKernelCreateEventFlag);
  hle_register("sceKernelDeleteEventFlag", sceKernelDeleteEventFlag);
  hle_register("sceKernelSetEventFlag", sceKernelSetEventFlag);
  hle_register("sceKernelClearEventFlag", sceKernelClearEventFlag);
  hle_register("sceKernelWaitEventFlag", sceKernelWaitEventFlag);
  hle_register("sceKernelWaitEventFlagCB", sceKernelWaitEventFlag);
  hle_register("sceKernelReferEventFlagStatus", sceKernelReferEventFlagStatus);
  hle_register("sceKernelCreateMbx", sceKernelCreateMbx);
  hle_register("sceKernelDeleteMbx", sceKernelDeleteMbx);
  hle_register("sceKernelSendMbx", sceKernelSendMbx);
  hle_register("sceKernelPollMbx", sceKernelPollMbx);
}
HM_STARTUP(register_sync_functions);

}  // namespace
