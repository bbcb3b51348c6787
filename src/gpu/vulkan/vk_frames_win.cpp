// Vulkan back-end: the ring of eight frame slots with their command buffers,
// vertex and staging memory, the frame submission and its serial, the waits,
// and the hold that lets a later frame's work reach the GPU first.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gpu/vulkan/vk_internal.h"

namespace {

// Host-coherent memory needs no explicit flush after the CPU writes to it.
constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Each slot gets one pool with four primary buffers: uploads, draws and the two timestamp
// wrappers. Handles that fail are nulled so vk_slots_destroy skips them. The shared acquire
// semaphores are made only once, together with the first slot.
bool slot_create(VkFrameSlot& s, bool first) {
  VkCommandPoolCreateInfo pc{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pc.queueFamilyIndex = g_vk.family;
  if (!VK_CHECK(vkCreateCommandPool(g_dev, &pc, nullptr, &s.pool))) {
    s.pool = VK_NULL_HANDLE;
    return false;
  }
  VkCommandBufferAllocateInfo ca{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ca.commandPool = s.pool;
  ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ca.commandBufferCount = 1;
  if (!VK_CHECK(vkAllocateCommandBuffers(g_dev, &ca, &s.up)) || !VK_CHECK(vkAllocateCommandBuffers(g_dev, &ca, &s.cb)) ||
      !VK_CHECK(vkAllocateCommandBuffers(g_dev, &ca, &s.tsa)) || !VK_CHECK(vkAllocateCommandBuffers(g_dev, &ca, &s.tsb)))
    return false;
  VkFenceCreateInfo fc{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if (!VK_CHECK(vkCreateFence(g_dev, &fc, nullptr, &s.fence))) {
    s.fence = VK_NULL_HANDLE;
    return false;
  }
  if (first) {
    VkSemaphoreCreateInfo sc{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkSemaphore& a : g_vk.acquire)
      if (!VK_CHECK(vkCreateSemaphore(g_dev, &sc, nullptr, &a))) {
        a = VK_NULL_HANDLE;
        return false;
      }
  }
  const VkBufferUsageFlags vertex = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  // Device-local, host-visible vertex memory is tried first, with plain host-visible memory as the
  // fallback. The failed attempt is destroyed first so the retry starts from an empty buffer.
  if (!vk_buffer_create(s.vertices, kVkVertexBytes, vertex, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | kHostVisible, 0)) {
    vk_buffer_destroy(s.vertices);
    if (!vk_buffer_create(s.vertices, kVkVertexBytes, vertex, kHostVisible, 0)) return false;
  }
  return vk_buffer_create(s.staging, kVkStagingBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostVisible,
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

// One-time submit suits these buffers, because advance resets the whole pool before the slot
// records again.
void begin(VkCommandBuffer cb) {
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &bi);
}

void fence_wait_reset(VkFrameSlot& s) {
  // Waits without a timeout, then resets the fence so the slot's next submit can signal it again.
  vkWaitForFences(g_dev, 1, &s.fence, VK_TRUE, UINT64_MAX);
  vkResetFences(g_dev, 1, &s.fence);
  s.in_flight = 0;
}

// The slot's timestamps around the work, when profiling.
struct Timed {
  // Holds at most four buffers: start timestamp, upload work, draw work and end timestamp.
  VkCommandBuffer list[4];
  u32 count = 0;
};

void timestamps_record(VkFrameSlot& s, int index, u8 kind) {
  // Each slot index owns queries 2*index and 2*index+1 (slot 3 uses 6 and 7). The start buffer
  // resets both before writing the first, and the end buffer writes after all commands before it.
  const u32 first = (u32)index * 2;
  begin(s.tsa);
  vkCmdResetQueryPool(s.tsa, g_vk.query_pool, first, 2);
  vkCmdWriteTimestamp2(s.tsa, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, g_vk.query_pool, first);
  vkEndCommandBuffer(s.tsa);
  begin(s.tsb);
  vkCmdWriteTimestamp2(s.tsb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, g_vk.query_pool, first + 1);
  vkEndCommandBuffer(s.tsb);
  // kind is kept with the slot so the later timestamp read can attribute the measurement.
  s.kind = kind;
  s.ts_written = 1;
}

// The work's buffers framed by the timestamps when profiling.
Timed framed(VkFrameSlot& s, int index, const VkCommandBuffer* work, u32 n, u8 kind) {
  Timed t;
  // With profiling off or no work, nothing is added, so an empty submission stays empty.
  const bool timed = g_vk.query_pool && n > 0;
  if (timed) {
    timestamps_record(s, index, kind);
    t.list[t.count++] = s.tsa;
  }
  for (u32 i = 0; i < n; i++) t.list[t.count++] = work[i];
  if (timed) t.list[t.count++] = s.tsb;
  return t;
}

bool queue_submit(const Timed& t, VkFence fence, VkSemaphore wait, VkSemaphore signal) {
  VkCommandBufferSubmitInfo cbs[4]{};
  for (u32 i = 0; i < t.count; i++) cbs[i] = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, t.list[i], 0};
  VkSemaphoreSubmitInfo w{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  w.semaphore = wait;
  // The wait applies at color output, so earlier stages may run before the swapchain image is
  // ready. Zero counts make the unused semaphore infos ignored.
  w.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphoreSubmitInfo sg{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
  sg.semaphore = signal;
  sg.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  si.waitSemaphoreInfoCount = wait ? 1 : 0;
  si.pWaitSemaphoreInfos = &w;
  si.commandBufferInfoCount = t.count;
  si.pCommandBufferInfos = cbs;
  si.signalSemaphoreInfoCount = signal ? 1 : 0;
  si.pSignalSemaphoreInfos = &sg;
  // The queue is shared across threads, and the lock covers only the submit call.
  vk_queue_lock();
  VkResult r = vkQueueSubmit2(g_q, 1, &si, fence);
  g_vk_queue_mutex.unlock();
  return vk_check_lost(r, "vkQueueSubmit2(g_q, 1, &si, s.fence)", __LINE__);
}

void advance() {
  // Moves to the next slot of the ring. A held slot about to be reused is submitted first. A slot
  // still in flight is waited on and its timestamps read before its pool, offsets and tracked
  // images are reset.
  const int next = (g_vk.cur + 1) % kVkSlots;
  if (next == g_vk.held) vk_hold_release(1);
  VkFrameSlot& s = g_vk.slots[next];
  if (s.in_flight) {
    fence_wait_reset(s);
    vk_prof_read(next);
  }
  vkResetCommandPool(g_dev, s.pool, 0);
  s.vertex_used = s.staging_used = 0;
  s.up_recording = s.cb_recording = 0;
  s.touched.clear();
  g_vk.cur = next;
  bool pending = false;
  u64 lowest = 0;
  // Finds the oldest serial still pending, counting the held slot even though it is not marked in
  // flight. Pending serials 7 and 9 release up to 6, and a lowest of 0 releases nothing. With
  // nothing pending, the call is made with its flag set instead.
  for (int i = 0; i < kVkSlots; i++) {
    const VkFrameSlot& o = g_vk.slots[i];
    if (!o.in_flight && i != g_vk.held) continue;
    if (!pending || o.serial < lowest) lowest = o.serial;
    pending = true;
  }
  if (!pending)
    vk_retired_release(0, true);
  else if (lowest > 0)
    vk_retired_release(lowest - 1, false);
  // The new slot's command buffers start empty, so every cached binding must be made again.
  vk_forget_bindings();
}

bool hold_debug() {
  // The variable is read once and cached for the life of the process.
  static const bool on = getenv("HM_HOLD_DEBUG") != nullptr;
  return on;
}

bool holding_disabled() {
  // Holding is turned off only when the variable is set and parses to 0.
  static const bool off = [] {
    const char* v = getenv("HM_FILA_ORDEM");
    return v && atoi(v) == 0;
  }();
  return off;
}

}  // namespace

void vk_queue_lock() {
  // An uncontended lock reads no clock. Only a real wait is timed and counted. Callers unlock
  // g_vk_queue_mutex directly.
  if (g_vk_queue_mutex.try_lock()) return;
  const double t0 = qpc_now_us();
  g_vk_queue_mutex.lock();
  const double ms = (qpc_now_us() - t0) / 1000.0;
  g_vk_counters.queue_waits++;
  g_vk_counters.queue_wait_ms += ms;
  gpu_add_total(g_vk_queue_wait_ms, ms);
}

bool vk_slots_create() {
  // Stops at the first failing slot, so the ring state below is set only after every slot exists.
  for (int i = 0; i < kVkSlots; i++)
    if (!slot_create(g_vk.slots[i], i == 0)) return false;
  g_vk.cur = 0;
  g_vk.held = -1;
  g_vk.hold_mode = 0;
  g_vk.last_slot = -1;
  return true;
}

void vk_slots_destroy() {
  for (VkSemaphore& a : g_vk.acquire) {
    if (a) vkDestroySemaphore(g_dev, a, nullptr);
    a = VK_NULL_HANDLE;
  }
  // Each slot is reset to its default after its handles go, so a later vk_slots_create starts
  // fresh.
  for (VkFrameSlot& s : g_vk.slots) {
    vk_buffer_destroy(s.vertices);
    vk_buffer_destroy(s.staging);
    if (s.fence) vkDestroyFence(g_dev, s.fence, nullptr);
    if (s.pool) vkDestroyCommandPool(g_dev, s.pool, nullptr);
    s = VkFrameSlot{};
  }
  g_vk.cur = 0;
  g_vk.held = -1;
  g_vk.last_slot = -1;
  g_vk.serial = 0;
  g_vk.present_wait = g_vk.present_signal = VK_NULL_HANDLE;
}

VkFrameSlot& vk_slot() { return g_vk.slots[g_vk.cur]; }

namespace {

// One of the current slot's two buffers, begun on first use; with the hold
// mode 0 held work goes first.
VkCommandBuffer recording(VkCommandBuffer cb, u8& begun) {
  // The hold check runs on every request, not just when recording begins.
  if (g_vk.held >= 0 && g_vk.hold_mode == 0) vk_hold_release(1);
  if (!begun) {
    begin(cb);
    begun = 1;
  }
  return cb;
}

}  // namespace

VkCommandBuffer vk_upload_cb() { return recording(vk_slot().up, vk_slot().up_recording); }

VkCommandBuffer vk_draw_cb() { return recording(vk_slot().cb, vk_slot().cb_recording); }

void vk_before_transition(VkCommandBuffer cb, VkImage image) {
  // The held slot runs after slots recorded later, while layouts are tracked
  // in recording order: it must run before anything changes an image it used.
  if (g_vk.held >= 0) {
    const std::vector<VkImage>& used = g_vk.slots[g_vk.held].touched;
    if (std::find(used.begin(), used.end(), image) != used.end()) vk_hold_release(1);
  }
  VkFrameSlot& s = vk_slot();
  // Only images changed in the draw buffer are tracked, each one once. advance clears the list
  // when the slot is reused.
  if (cb == s.cb && std::find(s.touched.begin(), s.touched.end(), image) == s.touched.end()) s.touched.push_back(image);
}

u8* vk_staging_alloc(u64 bytes, u64* offset) {
  VkFrameSlot& s = vk_slot();
  // Offsets are aligned up to 16: with 20 bytes used the offset is 32, and a 100-byte request
  // leaves 132 used. Testing bytes against size minus at avoids overflowing at + bytes.
  const u64 at = (s.staging_used + 15) & ~15ull;
  if (at > s.staging.size || bytes > s.staging.size - at) return nullptr;
  s.staging_used = at + bytes;
  *offset = at;
  return s.staging.p + at;
}

void vk_frame_submit(bool wait) {
  // A pending batch names this slot's vertex buffer: it is recorded before the slot goes.
  vk_flush_batches();
  // Hold mode 0 submits the held slot before this one, so queue order follows recording order.
  if (g_vk.held >= 0 && g_vk.hold_mode == 0) vk_hold_release(2);
  // The pass has to end before its command buffer can be ended.
  vk_end_pass();
  VkFrameSlot& s = vk_slot();
  VkCommandBuffer work[2];
  u32 n = 0;
  // Upload work is placed before draw work in the same submission, so uploads recorded during the
  // frame precede its draws.
  if (s.up_recording) {
    vkEndCommandBuffer(s.up);
    work[n++] = s.up;
  }
  if (s.cb_recording) {
    vkEndCommandBuffer(s.cb);
    work[n++] = s.cb;
  }
  // The submit reason is consumed here and reset for the next frame.
  const Timed t = framed(s, g_vk.cur, work, n, (u8)g_submit_reason.load());
  g_submit_reason.store('O');
  // Submits even with no work when a present semaphore must be waited on or signalled.
  if (t.count || g_vk.present_wait || g_vk.present_signal) {
    if (queue_submit(t, s.fence, g_vk.present_wait, g_vk.present_signal)) {
      s.in_flight = 1;
      // The serial is recorded only when the submission succeeded.
      s.serial = g_vk.serial;
    }
  }
  g_vk.present_wait = g_vk.present_signal = VK_NULL_HANDLE;
  if (wait && s.in_flight) fence_wait_reset(s);
  // The serial advances even when nothing was submitted.
  g_vk.serial++;
  s.up_recording = s.cb_recording = 0;
  advance();
}

void vk_hold_release(int reason) {
  // reason & 3 picks a counter: 0 is frame end, 1 is new recording, reuse or a transition, 2 is a
  // submit, and 3 is a full wait. Only the draw buffer is submitted, because vk_submit_early
  // already sent the uploads. Debug lines are capped at 40 and never printed for reason 0.
  if (g_vk.held < 0) return;
  g_vk_counters.hold_releases[reason & 3]++;
  static int lines = 0;
  if (reason != 0 && hold_debug() && lines < 40) {
    lines++;
    fprintf(stderr, "[hold] solto antes do intermediario (%d)%c", reason, '\n');
  }
  const int index = g_vk.held;
  VkFrameSlot& s = g_vk.slots[index];
  // held is cleared before submitting so nothing called from here sees the slot as still held.
  g_vk.held = -1;
  const Timed t = framed(s, index, &s.cb, 1, 'R');
  if (queue_submit(t, s.fence, VK_NULL_HANDLE, VK_NULL_HANDLE)) s.in_flight = 1;
}

void vk_submit() {
  if (!g_dev) return;
  vk_flush_batches();
  // The index is taken before vk_frame_submit advances cur, so last_slot and last_serial name the
  // frame just submitted. A held slot is submitted after it.
  const int index = g_vk.cur;
  vk_frame_submit(false);
  const VkFrameSlot& s = g_vk.slots[index];
  g_vk.last_slot = s.in_flight ? index : -1;
  g_vk.last_serial = s.serial;
  if (g_vk.held >= 0) vk_hold_release(0);
}

void vk_submit_early() {
  VkFrameSlot& s = vk_slot();
  // Falls back to a normal submit when holding is off, a slot is already held, a present semaphore
  // is pending or there is no draw work.
  if (!g_dev || holding_disabled() || g_vk.held >= 0 || g_vk.present_wait || g_vk.present_signal || !s.cb_recording) {
    vk_submit();
    return;
  }
  vk_flush_batches();
  vk_end_pass();
  // Uploads go out now without a fence. The draw buffer is ended but kept, and its fence is used
  // later by vk_hold_release.
  if (s.up_recording) {
    vkEndCommandBuffer(s.up);
    VkCommandBufferSubmitInfo cbs{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, s.up, 0};
    VkSubmitInfo2 si{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    si.commandBufferInfoCount = 1;
    si.pCommandBufferInfos = &cbs;
    vk_queue_lock();
    VkResult r = vkQueueSubmit2(g_q, 1, &si, VK_NULL_HANDLE);
    g_vk_queue_mutex.unlock();
    vk_check_lost(r, "vkQueueSubmit2(g_q, 1, &si, VK_NULL_HANDLE)", __LINE__);
    s.up_recording = 0;
  }
  vkEndCommandBuffer(s.cb);
  s.cb_recording = 0;
  g_submit_reason.store('O');
  // The serial is taken now so advance's lowest-serial scan counts the held slot as pending.
  s.serial = g_vk.serial++;
  g_vk.held = g_vk.cur;
  advance();
}

void vk_set_hold(u8 mode) { g_vk.hold_mode = mode; }

namespace {

// Waits for the last submission up to limit_ns: the milliseconds, or -1 when the limit passed first.
double last_wait(u64 limit_ns) {
  if (g_vk.last_slot < 0) return 0;
  VkFrameSlot& s = g_vk.slots[g_vk.last_slot];
  // A slot reused since the submit has a different serial, so the submit is treated as finished.
  if (!s.in_flight || s.serial != g_vk.last_serial) {
    g_vk.last_slot = -1;
    return 0;
  }
  const double t0 = qpc_now_us();
  // On timeout last_slot stays set, so a later call can wait on the same submit.
  if (vkWaitForFences(g_dev, 1, &s.fence, VK_TRUE, limit_ns) == VK_TIMEOUT) return -1;
  g_vk.last_slot = -1;
  return (qpc_now_us() - t0) / 1000.0;
}

}  // namespace

double vk_wait_idle() { return g_dev ? last_wait(UINT64_MAX) : 0; }

double vk_wait_timeout(double limit_ms) {
  if (!g_dev) return 0;
  // A limit of zero or less polls once. Larger values are converted to nanoseconds (2 ms is
  // 2,000,000 ns), and anything near the u64 limit becomes an unbounded wait instead of an
  // out-of-range conversion.
  const double ns = limit_ms > 0 ? limit_ms * 1e6 : 0;
  return last_wait(ns >= 1.8e19 ? UINT64_MAX : (u64)ns);
}

void vk_wait_all() {
  // Submits any held slot, then idles the device while holding both queue locks, queue lock first,
  // so no thread submits or presents meanwhile. Every fence is then reset and every slot's
  // timestamps read.
  if (!g_dev) return;
  if (g_vk.held >= 0) vk_hold_release(3);
  vk_queue_lock();
  g_vk_present_queue_mutex.lock();
  vkDeviceWaitIdle(g_dev);
  g_vk_present_queue_mutex.unlock();
  g_vk_queue_mutex.unlock();
  for (int i = 0; i < kVkSlots; i++) {
    VkFrameSlot& s = g_vk.slots[i];
    if (s.in_flight) fence_wait_reset(s);
    vk_prof_read(i);
  }
}
