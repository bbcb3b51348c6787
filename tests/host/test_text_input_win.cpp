// The text entry's window on the real system under Wine: posted characters
// reach its edit control, the OK command accepts, the close box cancels with
// the text typed so far. (Ctrl+Enter cannot be posted: it needs the real
// keyboard state.)
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host/text_input.h"

namespace {

void pump() {
  MSG m;
  for (int round = 0; round < 5; round++) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(5);
  }
}

HWND entry_window() { return FindWindowW(L"HallowmereTextInput", nullptr); }

void post_chars(HWND edit, const wchar_t* text) {
  for (; *text; text++) PostMessageW(edit, WM_CHAR, *text, 0);
  pump();
}

std::wstring window_text(HWND w) {
  wchar_t buf[256] = {};
  GetWindowTextW(w, buf, 256);
  return buf;
}

TEST(TextInputWindow, TypedTextAcceptedByOk) {
  text_input_reset();
  ASSERT_EQ(text_input_open(u"Your name", u"old", 8), 1);
  pump();
  HWND w = entry_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(window_text(w), L"Enter text");
  HWND edit = GetDlgItem(w, 201);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(window_text(edit), L"old");
  SetWindowTextW(edit, L"");
  post_chars(edit, L"abcdefghi");  // the limit of 8 refuses the ninth
  EXPECT_EQ(window_text(edit), L"abcdefgh");
  EXPECT_EQ(text_input_take(nullptr), 1) << "still typing";
  PostMessageW(w, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), 0);
  pump();
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 2);
  EXPECT_EQ(text, u"abcdefgh");
  EXPECT_EQ(entry_window(), nullptr) << "the window is gone";
  EXPECT_EQ(text_input_take(&text), 0);
}

TEST(TextInputWindow, EnterAcceptsASingleLineAndTheCloseBoxCancels) {
  text_input_reset();
  ASSERT_EQ(text_input_open(u"", u"", 0), 1);
  pump();
  HWND edit = GetDlgItem(entry_window(), 201);
  post_chars(edit, L"x\ry");  // a carriage return is swallowed in a single line
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 2);
  EXPECT_EQ(text, u"xy");

  ASSERT_EQ(text_input_open_note(u"What is wrong?", u"", 2000), 1);
  pump();
  HWND w = entry_window();
  edit = GetDlgItem(w, 201);
  post_chars(edit, L"a\rb");  // a new line in the note box
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  pump();
  EXPECT_EQ(text_input_take(nullptr), 1) << "Enter without Ctrl does not accept a note";
  PostMessageW(w, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(text_input_take(&text), 3);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0], u'a');
  EXPECT_NE(text.find(u"\nb"), std::u16string::npos) << "two lines, the text typed so far";
}

TEST(TextInputWindow, EscapeCancels) {
  text_input_reset();
  ASSERT_EQ(text_input_open(u"", u"keep", 0), 1);
  pump();
  PostMessageW(GetDlgItem(entry_window(), 201), WM_KEYDOWN, VK_ESCAPE, 0);
  pump();
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 3);
  EXPECT_EQ(text, u"keep");
}

}  // namespace
