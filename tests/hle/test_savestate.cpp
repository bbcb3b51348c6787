// Save states with real guest threads on host coroutines: a save taken while
// threads wait, changes to memory and kernel objects, then a load that puts
// every thread back where it was. Also the request word, the status texts and
// notices, the order of the other parts' pairs and the fatal restore failure.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/mpeg.h"
#include "hle/kernel_sched.h"
#include "hle/savestate.h"
#include "host/window_state.h"
#include "kernel_fixture.h"
#include "runtime/fatal.h"

// Last: its MessageBox macro would rename the kernel's message-box record.
#include <windows.h>

namespace {

using SaveStates = KernelTest;

// Host-side progress: not part of any save state, so it tells the two runs apart.
int g_phase = 0;
u64 g_time_after_save = 0;
u64 g_deadline_b = 0;
u32 g_uid_after_save = 0;

constexpr u32 kRam = 0x08A00000, kScratch = 0x00010100, kVram = 0x04010000;
constexpr u32 kPatternBytes = 256;

u32 first_sema() { return g_semas.begin()->first; }

void fill(u32 addr, u8 seed) {
  for (u32 i = 0; i < kPatternBytes; ++i) *guest_ptr(addr + i) = static_cast<u8>(seed + i * 7);
}
bool holds(u32 addr, u8 seed) {
  for (u32 i = 0; i < kPatternBytes; ++i)
    if (*guest_ptr(addr + i) != static_cast<u8>(seed + i * 7)) return false;
  return true;
}

GuestThread* listed(const char* name) {
  for (GuestThread* t : g_threads)
    if (t->name == name) return t;
  return nullptr;
}

void settle(CpuContext* c) { sys(c, "sceKernelDelayThread", {10}); }

void reset_slots() {
  for (SaveSlot& s : g_slots) s = SaveSlot{};
  g_state_request.store(0);
}

TEST_F(SaveStates, LoadPutsWaitingThreadsMemoryAndObjectsBack) {
  reset_slots();
  g_phase = 0;
  g_scripts[1] = [](CpuContext* c) {
    u32 r = sys(c, "sceKernelWaitSema", {first_sema(), 1, 0});
    ev("A woke " + hex(r));
  };
  g_scripts[2] = [](CpuContext* c) {
    sys(c, "sceKernelDelayThread", {1000000});
    ev("B woke @" + std::to_string(virtual_time_us()));
  };
  g_scripts[3] = [](CpuContext* c) {
    sys(c, "sceKernelSleepThread");
    ev("D woke");
  };
  g_scripts[4] = [](CpuContext*) { ev("E ran"); };
  g_scripts[5] = [](CpuContext* c) {
    ev("C ran");
    sys(c, "sceKernelDelayThread", {5000000});
    ev("C done");
  };
  run_root([](CpuContext* c) {
    sys(c, "sceKernelCreateSema", {gstr("s"), 0, 0, 5, 0});
    u32 b = spawn(c, "B", 2, 40);
    spawn(c, "A", 1, 40);
    u32 d = spawn(c, "D", 3, 40);
    spawn(c, "E", 4, 40);
    settle(c);
    g_deadline_b = thread_by_uid(b)->deadline_us;
    fill(kRam, 1);
    fill(kScratch, 2);
    fill(kVram, 3);
    sys(c, "sceKernelRegisterSubIntrHandler", {30, 0, fn(6), 0x11});  // registered, never enabled
    request_state(1, 0);
    sys(c, "sceKernelDelayThread", {100});  // the save is served before this wait ends
    if (g_phase == 0) {
      g_phase = 1;
      g_time_after_save = virtual_time_us();
      ev("saved");
      g_uid_after_save = sys(c, "sceKernelCreateSema", {gstr("t"), 0, 0, 5, 0});
      fill(kRam, 9);
      fill(kScratch, 9);
      fill(kVram, 9);
      sys(c, "sceKernelReleaseSubIntrHandler", {30, 0});
      sys(c, "sceKernelRegisterSubIntrHandler", {30, 1, fn(6), 0x22});
      sys(c, "sceKernelSignalSema", {first_sema(), 1});
      settle(c);
      spawn(c, "C", 5, 40);
      settle(c);
      sys(c, "sceKernelTerminateDeleteThread", {d});
      request_state(1, 1);
      sys(c, "sceKernelDelayThread", {100});
      ADD_FAILURE() << "the load did not bring the root thread back";
      return;
    }
    ev("loaded");
    EXPECT_EQ(virtual_time_us(), g_time_after_save);
    EXPECT_TRUE(holds(kRam, 1));
    EXPECT_TRUE(holds(kScratch, 2));
    EXPECT_TRUE(holds(kVram, 3));
    EXPECT_EQ(listed("C"), nullptr);
    ASSERT_NE(listed("D"), nullptr);
    EXPECT_EQ(listed("D")->state, THREAD_WAITING);
    EXPECT_EQ(listed("E")->state, THREAD_DORMANT);
    EXPECT_EQ(g_semas.size(), 1u);
    // The handlers as they were at the save.
    ASSERT_EQ(g_subintr.size(), 1u);
    EXPECT_EQ(g_subintr.begin()->first, 0u);
    EXPECT_EQ(g_subintr.begin()->second.arg, 0x11u);
    sys(c, "sceKernelReleaseSubIntrHandler", {30, 0});
    // Identifiers handed out after the save are handed out again.
    EXPECT_EQ(sys(c, "sceKernelCreateSema", {gstr("t"), 0, 0, 5, 0}), g_uid_after_save);
    sys(c, "sceKernelSignalSema", {first_sema(), 1});
    sys(c, "sceKernelWakeupThread", {d});
    settle(c);
    sys(c, "sceKernelWaitThreadEnd", {b, 0});
  });
  const std::string b_woke = "B woke @" + std::to_string(g_deadline_b);
  EXPECT_EQ(events(), "E ran saved A woke 0 C ran loaded A woke 0 D woke " + b_woke);
  EXPECT_EQ(g_slots[1].memory.size(), 35667968u);
  EXPECT_EQ(last_state_status(), "loaded 2");
  EXPECT_EQ(g_last_toast, "State loaded from slot 2");
  // The thread made after the save never ran again and keeps no host stack.
  ASSERT_NE(g_slots[1].kernel, nullptr) << "no save was taken";
  for (const GuestThread* t : g_slots[1].kernel->threads) EXPECT_NE(t->name, "C");
  for (size_t i = 0; i < g_slots[1].kernel->threads.size(); ++i) {
    const GuestThread& copy = g_slots[1].kernel->thread_copies[i];
    if (copy.name == "E") {
      EXPECT_TRUE(g_slots[1].kernel->stacks[i].empty());
    }
    if (copy.name == "A") {
      EXPECT_FALSE(g_slots[1].kernel->stacks[i].empty());
    }
  }
}


std::string serve_and_capture() {
  testing::internal::CaptureStderr();
  service_state_request();
  return testing::internal::GetCapturedStderr();
}

TEST_F(SaveStates, RequestsStatusTextsAndNotices) {
  reset_slots();
  g_last_toast.clear();

  const std::string status_before = last_state_status();
  request_state(4, 0);
  request_state(0xFFFFFFFF, 1);
  EXPECT_EQ(g_state_request.load(), 0);
  EXPECT_EQ(serve_and_capture(), "");
  EXPECT_EQ(last_state_status(), status_before);
  // A word past the last slot's load, or negative, is dropped as well.
  for (int32_t word : {9, -1}) {
    g_state_request.store(word);
    EXPECT_EQ(serve_and_capture(), "") << word;
    EXPECT_EQ(g_state_request.load(), 0) << word;
  }
  EXPECT_EQ(last_state_status(), status_before);

  request_state(2, 1);
  EXPECT_EQ(g_state_request.load(), 6);
  EXPECT_EQ(serve_and_capture(), "[savestate] ERROR slot 3: empty slot\n");
  EXPECT_EQ(last_state_status(), "ERROR slot 3: empty slot");
  EXPECT_EQ(g_last_toast, "State: empty slot");
  EXPECT_EQ(g_state_request.load(), 0);

  // Two saves before a pass: only the later one is carried out.
  request_state(0, 0);
  request_state(1, 0);
  EXPECT_EQ(g_state_request.load(), 3);
  io_set_current_dir("ms0:/AT_SAVE");
  g_audio_channels[3].sample_count = 333;
  dialog_start(kDialogMessage, 0x1234);
  dialog_shutdown(kDialogNetconf);
  const std::string log = serve_and_capture();
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\[savestate\] saved 2 \(\d+ ms\)\n)"))) << log;
  EXPECT_FALSE(g_slots[0].valid);
  EXPECT_TRUE(g_slots[1].valid);
  EXPECT_EQ(g_slots[1].memory.size(), 0x2204000u);
  EXPECT_EQ(last_state_status(), "saved 2");
  EXPECT_EQ(g_last_toast, "State saved to slot 2");
  ASSERT_TRUE(g_slots[1].io && g_slots[1].dialogs && g_slots[1].audio);
  EXPECT_EQ(g_slots[1].audio->channels[3].sample_count, 333);
  EXPECT_EQ(g_slots[1].io->current_dir, "ms0:/AT_SAVE");
  EXPECT_EQ((*g_slots[1].dialogs)[kDialogMessage].status, 1);

  io_set_current_dir("disc0:/");
  dialog_start(kDialogMessage, 0x9999);
  dialog_shutdown(kDialogMessage);
  dialog_start(kDialogNetconf, 0x5678);
  g_audio_channels[3].sample_count = 1024;
  request_state(1, 1);
  EXPECT_TRUE(std::regex_match(serve_and_capture(), std::regex(R"(\[savestate\] loaded 2 \(\d+ ms\)\n)")));
  EXPECT_EQ(g_audio_channels[3].sample_count, 333);
  g_audio_channels[3].sample_count = 1024;
  EXPECT_EQ(io_current_dir(), "ms0:/AT_SAVE");
  // Every dialog as it stood at the save: the message started, the network one shut.
  EXPECT_EQ(utility_dialog(kDialogMessage).status, 1);
  EXPECT_EQ(utility_dialog(kDialogMessage).param, 0x1234u);
  EXPECT_EQ(utility_dialog(kDialogNetconf).status, 0);
  io_set_current_dir("disc0:/");
  dialog_shutdown(kDialogMessage);

  // Refused while a movie plays: nothing else changes.
  g_mpeg.playing = true;
  request_state(3, 0);
  EXPECT_EQ(serve_and_capture(), "[savestate] ERROR slot 4: not while a movie plays\n");
  EXPECT_EQ(g_last_toast, "State: not while a movie plays");
  EXPECT_FALSE(g_slots[3].valid);
  request_state(1, 1);
  serve_and_capture();
  EXPECT_EQ(last_state_status(), "ERROR slot 2: not while a movie plays");
  g_mpeg.playing = false;
}

struct ExitCalled {
  int code;
};
void throw_on_exit(int code) { throw ExitCalled{code}; }

TEST_F(SaveStates, StacksThatCannotBeCommittedEndTheProcessWithCode9) {
  reset_slots();
  request_state(2, 0);
  serve_and_capture();
  ASSERT_TRUE(g_slots[2].valid);

  // A thread whose host stack lies where nothing is reserved any more.
  void* gone = VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(gone, nullptr);
  VirtualFree(gone, 0, MEM_RELEASE);
  static GuestThread orphan{};
  GuestThread copy{};
  copy.uid = 0x1234;
  copy.name = "orphan";
  copy.state = THREAD_WAITING;
  copy.co.stack = gone;
  copy.co.size = 1 << 20;
  copy.co.sp = static_cast<u8*>(gone) + (1 << 20) - 64;
  auto snap = std::make_shared<KernelSnap>(*g_slots[2].kernel);
  snap->threads = {&orphan};
  snap->thread_copies = {copy};
  snap->stacks = {std::vector<u8>(64, 0xAB)};
  g_slots[2].kernel = snap;

  g_exit_observer = throw_on_exit;
  request_state(2, 1);
  int code = -1;
  testing::internal::CaptureStderr();
  try {
    service_state_request();
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  g_exit_observer = nullptr;
  EXPECT_EQ(code, 9);
  EXPECT_EQ(log, "[savestate] ERROR slot 3: could not bring the thread stacks back\n");
  EXPECT_EQ(g_last_toast, "State: could not bring the thread stacks back");
  g_threads.clear();
  g_thread_by_uid.clear();
}

}  // namespace
