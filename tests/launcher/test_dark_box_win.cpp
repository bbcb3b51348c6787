// The dark message box under Wine: answers to keys and messages posted from a
// second thread, and the geometry read back from the windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "launcher/dark_kit.h"
#include "launcher/msgbox_layout.h"

namespace {

// This process's box (other test programs may show theirs at the same time).
BOOL CALLBACK own_box(HWND w, LPARAM lp) {
  // EnumWindows callback: returning TRUE goes on to the next window, and FALSE stops the walk once
  // the handle is stored through lp.
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[32] = {};
  // A class name longer than 31 characters is cut to fit the buffer, so it cannot compare equal.
  GetClassNameW(w, cls, 32);
  // Shown, as a player sees it: the box exists before its owner is disabled.
  if (pid != GetCurrentProcessId() || wcscmp(cls, L"HmDarkMsgBox") != 0 || !IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(lp) = w;
  return FALSE;
}

// Polls up to 400 times, 10 ms apart, about 4 s, and returns nullptr if no box appears.
HWND wait_for_box() {
  for (int i = 0; i < 400; i++) {
    HWND box = nullptr;
    EnumWindows(own_box, reinterpret_cast<LPARAM>(&box));
    if (box) return box;
    Sleep(10);
  }
  return nullptr;
}

// What the second thread reads from the box: its client rectangle, and each child's rectangle and
// text in the same order.
struct Seen {
  RECT client{};
  std::vector<RECT> buttons;  // client coordinates of the box
  std::vector<std::wstring> labels;
  HWND focus_id_window = nullptr;
  int focus_id = 0;
};

// A box that does not close after the second thread has acted would hold the
// test forever: end the program instead, naming the case.
void end_if_still_open(HWND box, const char* what) {
  // Waits at most 1500 × 10 ms = 15 s; std::_Exit does not flush stdio, hence the explicit fflush
  // before it.
  for (int i = 0; i < 1500 && IsWindow(box); i++) Sleep(10);
  if (!IsWindow(box)) return;
  fprintf(stderr, "the box is still open 15 s after the answer: %s\n", what);
  fflush(stderr);
  std::_Exit(1);
}

// Shows a box on this thread; the second thread reads it, then acts on it.
int show(const char* what, unsigned type, const std::function<void(HWND)>& act, Seen* seen = nullptr,
         const std::wstring& text = L"Some text for the box.") {
  // The thread captures by reference; the join below keeps seen, act and what alive while it runs.
  std::thread player([&] {
    HWND box = wait_for_box();
    if (!box) return;
    // Gives the box 50 ms after it first shows as visible before its windows are read.
    Sleep(50);
    if (seen) {
      GetClientRect(box, &seen->client);
      // Children are walked from GW_CHILD along GW_HWNDNEXT; mapping from the screen (nullptr) to
      // the box turns both corners of the RECT into client coordinates.
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
        seen->buttons.push_back(r);
        wchar_t label[32] = {};
        GetWindowTextW(c, label, 32);
        seen->labels.push_back(label);
      }
    }
    act(box);
    end_if_still_open(box, what);
  });
  // The box's loop runs on this thread and returns the answer once the player thread's messages
  // reach it.
  int result = dark_message_box(nullptr, text, L"Caption", type);
  player.join();
  return result;
}

// Each key is posted as a WM_KEYDOWN with lParam 1, a repeat count of one.
auto key(WPARAM vk) {
  return [vk](HWND box) { PostMessageW(box, WM_KEYDOWN, vk, 1); };
}

TEST(DarkBox, AnswersToKeysAndMessages) {
  struct Case {
    const char* what;
    unsigned type;
    std::function<void(HWND)> act;
    int want;
  } cases[] = {
      {"type 0, Escape", 0, key(VK_ESCAPE), IDOK},
      {"type 0, Enter", 0, key(VK_RETURN), IDOK},
      {"type 0, close", 0, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDOK},
      {"Yes/No default 2, Enter", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, key(VK_RETURN), IDNO},
      {"Yes/No, Y", MB_YESNO | MB_DEFBUTTON2, key('Y'), IDYES},
      {"Yes/No, S", MB_YESNO | MB_DEFBUTTON2, key('S'), IDYES},
      {"Yes/No, N", MB_YESNO, key('N'), IDNO},
      {"Yes/No, Escape", MB_YESNO | MB_DEFBUTTON2, key(VK_ESCAPE), IDNO},
      {"Yes/No, close answers No, not the default Yes", MB_YESNO,
       [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDNO},
      {"Yes/No, Enter on Yes", MB_YESNO, key(VK_RETURN), IDYES},
      {"Yes/No, Left then Enter", MB_YESNO | MB_DEFBUTTON2,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, VK_LEFT, 1);
         PostMessageW(b, WM_KEYDOWN, VK_RETURN, 1);
       },
       IDYES},
      {"OK/Cancel, Escape", MB_OKCANCEL, key(VK_ESCAPE), IDCANCEL},
      {"OK/Cancel, close", MB_OKCANCEL, [](HWND b) { PostMessageW(b, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"OK/Cancel, Tab then Space", MB_OKCANCEL,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, VK_TAB, 1);
         PostMessageW(b, WM_KEYDOWN, VK_SPACE, 1);
       },
       IDCANCEL},
      {"OK/Cancel, click on OK", MB_OKCANCEL, [](HWND b) { PostMessageW(b, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0); },
       IDOK},
      {"Yes/No default 2, Right wraps round to Yes", MB_YESNO | MB_DEFBUTTON2,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, VK_RIGHT, 1);
         PostMessageW(b, WM_KEYDOWN, VK_RETURN, 1);
       },
       IDYES},
      {"OK/Cancel, Tab twice wraps round to OK", MB_OKCANCEL,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, VK_TAB, 1);
         PostMessageW(b, WM_KEYDOWN, VK_TAB, 1);
         PostMessageW(b, WM_KEYDOWN, VK_SPACE, 1);
       },
       IDOK},
      {"OK/Cancel, N is a plain key", MB_OKCANCEL,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, 'N', 1);
         PostMessageW(b, WM_KEYDOWN, VK_ESCAPE, 1);
       },
       IDCANCEL},
      {"Yes/No/Cancel shows one OK: Y is a plain key", MB_YESNOCANCEL,
       [](HWND b) {
         PostMessageW(b, WM_KEYDOWN, 'Y', 1);
         PostMessageW(b, WM_KEYDOWN, VK_RETURN, 1);
       },
       IDOK},
  };
  // Cases run one after another, each with a new box and a new player thread.
  for (const Case& c : cases) EXPECT_EQ(show(c.what, c.type, c.act), c.want) << c.what;
}

TEST(DarkBox, QuitEndsTheBoxAndIsPostedAgain) {
  const DWORD main_thread = GetCurrentThreadId();
  // A WM_QUIT posted to the main thread ends a Yes/No box with IDNO, and the box posts the quit
  // again with its wParam, 42 here.
  int result = show("quit from a Yes/No box", MB_YESNO,
                    [main_thread](HWND) { PostThreadMessageW(main_thread, WM_QUIT, 42, 0); });
  EXPECT_EQ(result, IDNO) << "the cancel button's id";
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is posted again";
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(show("quit from an OK box", 0, [main_thread](HWND) { PostThreadMessageW(main_thread, WM_QUIT, 0, 0); }),
            IDOK);
  // Takes out the quit posted again by the OK box so it does not end a later message loop on this
  // thread.
  PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST(DarkBox, ClientSizeAndButtonsFromTheLayout) {
  HDC dc = GetDC(nullptr);
  // The DPI is never taken below 96.
  const int dpi = std::max(GetDeviceCaps(dc, LOGPIXELSX), 96);
  ReleaseDC(nullptr, dc);
  // Run in a prefix set to another DPI, the screen must say so.
  if (const char* want = getenv("HM_TEST_DPI")) {
    ASSERT_EQ(dpi, atoi(want));
  }
  struct Case {
    unsigned type;
    std::vector<std::wstring> labels;
  } cases[] = {{0, {L"OK"}}, {MB_YESNO | MB_ICONQUESTION, {L"Yes", L"No"}}, {MB_OKCANCEL, {L"OK", L"Cancel"}}};
  for (const Case& c : cases) {
    Seen seen;
    show("an empty box", c.type, key(VK_ESCAPE), &seen, L"");
    // Empty text: the layout of a zero-size text, at the screen's DPI.
    MsgBoxLayout l = msgbox_layout(c.type, dpi, 0, 0);
    EXPECT_EQ(seen.client.right, l.client_w) << c.type;
    EXPECT_EQ(seen.client.bottom, l.client_h) << c.type;
    EXPECT_EQ(seen.labels, c.labels);
    ASSERT_EQ(seen.buttons.size(), c.labels.size());
    for (size_t i = 0; i < seen.buttons.size(); i++) {
      EXPECT_EQ(seen.buttons[i].left, l.first_button_left + (int)i * l.button_step) << c.type << " " << i;
      EXPECT_EQ(seen.buttons[i].top, l.button_top);
      EXPECT_EQ(seen.buttons[i].right - seen.buttons[i].left, l.button_w);
      EXPECT_EQ(seen.buttons[i].bottom - seen.buttons[i].top, l.button_h);
    }
  }
  Seen wide;
  std::wstring words;
  // 40 repetitions make a 240-character text, which must wrap within the 460 limit and be taller
  // than the layout for a text of height 20.
  for (int i = 0; i < 40; i++) words += L"words ";
  show("a long text", 0, key(VK_ESCAPE), &wide, words);
  EXPECT_LE(wide.client.right, msgbox_scale(22 + 460 + 22, dpi)) << "a long text wraps within 460";
  EXPECT_GT(wide.client.bottom, msgbox_layout(0, dpi, 0, 20).client_h) << "and the box grows in height";
}

TEST(DarkBox, OwnerDisabledOnlyWhileOpenAndOnlyWhenEnabled) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(owner, nullptr);
  bool disabled_while_open = false;
  std::thread player([&] {
    HWND box = wait_for_box();
    // Read after the box is visible, so this sees the owner's state while the box is open.
    disabled_while_open = !IsWindowEnabled(owner);
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 1);
  });
  dark_message_box(owner, L"x", L"y", 0);
  player.join();
  EXPECT_TRUE(disabled_while_open);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // A disabled owner must stay disabled after the box closes.
  EnableWindow(owner, FALSE);
  std::thread player2([] { PostMessageW(wait_for_box(), WM_KEYDOWN, VK_ESCAPE, 1); });
  dark_message_box(owner, L"x", L"y", 0);
  player2.join();
  EXPECT_FALSE(IsWindowEnabled(owner)) << "a disabled owner stays disabled";
  DestroyWindow(owner);
}

TEST(DarkKit, BrushesAreCachedAndAccentLineGuards) {
  // The same colour gives the same brush handle back.
  EXPECT_EQ(brush_for_color(dark::kGold), brush_for_color(dark::kGold));
  EXPECT_NE(brush_for_color(dark::kGold), brush_for_color(dark::kBody));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 40, 10);
  SelectObject(dc, bm);
  RECT all{0, 0, 40, 10};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  // x0 equal to x1, and then a height of 0, must draw nothing on the black bitmap.
  draw_accent_line(dc, 20, 20, 0, 4);
  draw_accent_line(dc, 0, 40, 0, 0);
  EXPECT_EQ(GetPixel(dc, 20, 1), RGB(0, 0, 0)) << "nothing drawn for x0 >= x1 or height 0";
  draw_accent_line(dc, 0, 40, 0, 4);
  EXPECT_NE(GetPixel(dc, 20, 1), RGB(0, 0, 0)) << "the middle of the strip is gold";
  // Fills the lower half with kBody as both colours, so the pixel at its middle must be exactly
  // kBody.
  fill_round_rect(dc, RECT{0, 5, 40, 10}, dark::kBody, dark::kBody, 100);
  EXPECT_EQ(GetPixel(dc, 20, 7), dark::kBody);
  DeleteDC(dc);
  DeleteObject(bm);
  ReleaseDC(nullptr, screen);
}

}  // namespace
