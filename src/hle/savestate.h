// Save states: four in-memory slots, each holding an image of guest memory and
// one snapshot from every part of the system with run-time state. Requests come
// from any thread as one atomic word and are served at the top of a scheduler
// pass, between two thread switches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/atrac.h"
#include "ge/ge_state.h"
#include "hle/io.h"
#include "hle/kernel_state.h"
#include "hle/utility.h"
#include "runtime/dispatch.h"
#include "runtime/loader.h"

// The kernel's record: tables, clock, objects, thread records and the live part
// of every thread's host stack.
struct KernelSnap {
  std::vector<KernelBlock> blocks;
  u32 next_uid = 0;
  std::vector<GuestThread*> threads;      // the thread table, in order
  std::vector<GuestThread> thread_copies; // each record by value, same order
  std::vector<std::vector<u8>> stacks;    // each live host stack part, or empty
  u64 now_us = 0;
  u64 next_vblank_us = 0;
  u64 ready_seq = 0;
  std::map<u32, SubIntrHandler> subintr;
  std::map<u32, Semaphore> semas;
  std::map<u32, EventFlag> evfs;
  std::map<u32, FixedPool> fpls;
  std::map<u32, u32> vpls;
  std::map<u32, u32> vpl_allocs;
  std::map<u32, MessageBox> mbxs;
  std::vector<KernelModule> kernel_modules;
  CpuContext intr_ctx{};
  bool intr_ready = false;
};

// Scratchpad, video memory and main memory, back to back.
inline constexpr uint32_t kStateImageBytes = 0x2204000;
inline constexpr int kStateSlots = 4;

struct SaveSlot {
  bool valid = false;
  uint64_t frame = 0;    // host frame at the save; recorded only
  uint64_t time_us = 0;  // virtual time at the save; recorded only
  std::vector<uint8_t> memory;
  std::shared_ptr<KernelSnap> kernel;
  std::shared_ptr<HostSnap> host;
  std::shared_ptr<std::vector<Loaded>> modules;
  std::shared_ptr<GeSnap> ge;
  std::shared_ptr<AudioSnap> audio;
  std::shared_ptr<IoSnap> io;
  std::shared_ptr<std::array<Dialog, 4>> dialogs;
};
extern SaveSlot g_slots[kStateSlots];

// 0 none pending; else slot * 2 + 1 + load.
extern std::atomic<int32_t> g_state_request;

// Asks for a save (load 0) or load (load 1) of slot 0..3; replaces a request
// not yet served. Any thread.
void request_state(uint32_t slot, int load);
// Outcome of the last served request; empty before the first.
std::string last_state_status();
// Serves the pending request, if any. Main thread, no guest thread running.
void service_state_request();

std::shared_ptr<KernelSnap> kernel_snapshot();
// False when a thread's host stack cannot be committed again.
bool kernel_restore(const KernelSnap& snap);
