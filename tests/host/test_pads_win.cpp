// The pad readers on the real system under Wine, which has no pads here:
// XInput answers "not connected", DirectInput finds no controller, and
// neither says anything about it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host/bindings.h"
#include "host/input.h"
#include "host/pads.h"
#include "host/pads_win.h"
#include "host/window_state.h"

namespace {

HWND g_window = nullptr;

TEST(PadsWin, NoPadsAnswerQuietly) {
  HWND w = CreateWindowExA(0, "STATIC", "pads", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  g_window = w;
  g_input_host.dinput_snapshot = [] { return async_controllers(g_window); };
  testing::internal::CaptureStderr();
  DinputSnapshot first = async_controllers(w);
  Sleep(100);  // the reader has created DirectInput and enumerated by now
  DinputSnapshot later = async_controllers(w);
  g_frame = 0;
  pads_forget();
  const u32 buttons = pad_read();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(buttons, 0u);
  EXPECT_EQ(first.present, 0);
  EXPECT_EQ(later.present, 0);
  EXPECT_EQ(later.directions, 0u);
  EXPECT_FALSE(g_pad_present);
  for (int i = 0; i < 4; i++) EXPECT_EQ(g_xinput_next_poll[i], 120u) << "absent pads wait 120 frames";
  EXPECT_EQ(err, "");
  async_controllers_shutdown();
  DestroyWindow(w);
}

TEST(PadsWin, KeyLabelsFromTheLayout) {
  EXPECT_EQ(key_label(0), L"Unbound");
  const std::wstring up = key_label(0x26);
  EXPECT_FALSE(up.empty());
  EXPECT_NE(up, L"Key 38");
  EXPECT_EQ(up.find(L'8'), std::wstring::npos)
      << "the arrow key, not the keypad's 8: " << std::string(up.begin(), up.end());
  EXPECT_EQ(key_label(0x41), L"A");
  EXPECT_EQ(key_label(0xFF), L"Key 255") << "a code the layout cannot name";
}

// The navigation keys share their scan codes with the keypad; only the
// extended flag tells them apart, for every one of them.
TEST(PadsWin, NavigationKeysAreNotNamedAsTheKeypad) {
  const struct {
    u32 vk;
    const char* what;
  } kKeys[] = {{0x21, "Page Up"}, {0x22, "Page Down"}, {0x23, "End"},    {0x24, "Home"},   {0x25, "Left"},
               {0x26, "Up"},      {0x27, "Right"},     {0x28, "Down"},   {0x2D, "Insert"}, {0x2E, "Delete"}};
  for (const auto& k : kKeys) {
    const std::wstring label = key_label(k.vk);
    const LONG scan = (LONG)MapVirtualKeyW(k.vk, MAPVK_VK_TO_VSC);
    wchar_t keypad[64] = {};
    GetKeyNameTextW(scan << 16, keypad, 64);
    EXPECT_FALSE(label.empty()) << k.what;
    EXPECT_NE(label, keypad) << k.what << " is named as the keypad key: " << std::string(label.begin(), label.end());
    EXPECT_EQ(label.find_first_of(L"0123456789"), std::wstring::npos)
        << k.what << ": " << std::string(label.begin(), label.end());
  }
}

}  // namespace
