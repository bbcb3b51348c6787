// The kernel as the rest of the system uses it: guest threads under the
// scheduler, the virtual clock, user-memory blocks, guest routines called from
// host code and the kernel's module list. Main thread only, unless noted.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/guest.h"

// --- threads, scheduler and virtual clock ---

// The first guest thread, "root" (priority 32, 0x40000-byte stack), started at
// once. Its uid, or kErrNoMemory when no stack block could be had.
u32 create_root_thread(u32 entry, u32 gp, u32 arg_len, u32 arg_addr);
// The kernel's main loop; returns 0 when no thread can run any more.
int run_scheduler();
// The same loop for at most max_steps steps (one thread run or one move of the
// clock each): 0 when no thread can run any more, kSchedulerStepsSpent when
// threads could still run or wake after the last step. Tests bound their runs with it.
inline constexpr int kSchedulerStepsSpent = 1;
int run_scheduler_steps(u64 max_steps);
// The virtual clock in microseconds, not advanced by reading. Safe from any thread.
u64 virtual_time_us();
// The vertical-blank counter: the frame step advances it once a frame.
extern uint64_t g_frame;
uint64_t current_frame();
// The frame number published by the frame step for the watchdog and the audio
// statistics. Safe from any thread.
extern std::atomic<u64> g_pulse_frame;
// Holds the running guest thread in a DELAY wait of us microseconds of virtual
// time. Returns at once when no guest thread could wait (none runs).
void delay_current(u64 us);
// The context of the guest thread that runs now, or null. Safe from any thread.
CpuContext* current_thread_context();
// The thread table on standard error. Safe from any thread: away from the
// kernel's own thread it prints the copy taken at the last vertical blank.
void dump_threads();
// Processes every due vertical blank and expired timeout while a thread runs.
void advance_vblanks_and_timeouts();

// --- user memory blocks ---

enum BlockType : u32 { BLOCK_LOW = 0, BLOCK_HIGH = 1, BLOCK_AT = 2 };

// A new block in [0x08800000, 0x0A000000): its guest address, or 0. Sizes round
// up to 256 (0 becomes 256); low and high blocks are zeroed, BLOCK_AT ones not.
u32 block_alloc(u32 size, u32 type, u32 addr, const char* name);
// Removes the first block whose address or uid equals value.
void block_free(u32 value);
void blocks_clear();
// Whether a BLOCK_AT allocation of size bytes at addr would succeed now.
bool block_range_free(u32 addr, u32 size);
// The address a low allocation of size would get now, or 0; allocates nothing.
u32 block_first_fit(u32 size);
void dump_memory_map();

// --- guest routines and vertical-blank handlers ---

// Runs the guest function f on the routine context with a0..a3 and returns its
// v0; the routine context is left exactly as before except v0.
u32 call_guest_routine(u32 f, u32 a0, u32 a1, u32 a2, u32 a3);
void run_vblank_handlers();

// --- module list ---

u32 register_module(u32 base, u32 size, u32 text_size, u32 data_size, u32 bss_size, u32 gp, const char* name);
void unregister_module(u32 uid);
