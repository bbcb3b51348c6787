// Test support for the save-data dialog: a request record at kRecA, built the
// way the game fills it, and the dialog walked through its states.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "hle_test_util.h"

inline constexpr u32 kSavedataParam = kRecA;

// A name field is zero-filled first: the dialog must find the end within the field.
inline void savedata_put_name(u32 addr, const std::string& name, size_t field) {
  memset(guest_ptr(addr), 0, field);
  memcpy(guest_ptr(addr), name.data(), std::min(name.size(), field));
}

// A request of one mode for game+save/file, its data at kBufA; the result word
// starts as a value no answer uses.
inline void savedata_request(u32 mode, const std::string& game = "GAME00001", const std::string& save = "SLOT0",
                             const std::string& file = "DATA.BIN") {
  memset(guest_ptr(kSavedataParam), 0, 1600);
  guest_write32(kSavedataParam + 28, 0xEEEEEEEE);
  guest_write32(kSavedataParam + 48, mode);
  savedata_put_name(kSavedataParam + 60, game, 13);
  savedata_put_name(kSavedataParam + 76, save, 20);
  savedata_put_name(kSavedataParam + 100, file, 13);
  guest_write32(kSavedataParam + 116, kBufA);
}

inline void savedata_sizes(u32 buffer_size, u32 data_size) {
  guest_write32(kSavedataParam + 120, buffer_size);
  guest_write32(kSavedataParam + 124, data_size);
}

inline u32 savedata_result() { return guest_read32(kSavedataParam + 28); }

// The whole dialog walk; the request runs on the second update.
inline void savedata_run_dialog() {
  EXPECT_EQ(hle("sceUtilitySavedataInitStart", {kSavedataParam}), 0u);
  EXPECT_EQ(hle("sceUtilitySavedataUpdate", {}), 0u);
  EXPECT_EQ(hle("sceUtilitySavedataGetStatus", {}), 2u);
  EXPECT_EQ(hle("sceUtilitySavedataUpdate", {}), 0u);
  EXPECT_EQ(hle("sceUtilitySavedataGetStatus", {}), 3u);
  EXPECT_EQ(hle("sceUtilitySavedataShutdownStart", {}), 0u);
  EXPECT_EQ(hle("sceUtilitySavedataGetStatus", {}), 0u);
}
