// The text entry's window on the real system under Wine: posted characters
// reach its edit control, the OK command accepts, the close box cancels with
// the text typed so far. Ctrl for Ctrl+Enter is set in this thread's
// keyboard state, which the box reads along with the posted key.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host/text_input.h"
#include "host/window.h"
#include "launcher/dark_kit.h"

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

// A fresh empty box, the note box or the one-line one; its edit field, or
// null when no box came up.
HWND open_empty_box(bool note) {
  text_input_reset();
  if ((note ? text_input_open_note(u"", u"", 2000) : text_input_open(u"", u"", 0)) != 1) return nullptr;
  pump();
  HWND w = entry_window();
  return w ? GetDlgItem(w, 201) : nullptr;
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

// The look every window of the program shares: the kit's buttons and brushes.
TEST(TextInputWindow, DarkKitButtonsAndColours) {
  text_input_reset();
  SetCursorPos(0, 0);  // not hovering the button
  ASSERT_EQ(text_input_open(u"", u"", 8), 1);
  pump();
  HWND w = entry_window();
  ASSERT_NE(w, nullptr);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 94, 32);
  HGDIOBJ old = SelectObject(mem, bitmap);
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 202;
  item.hwndItem = GetDlgItem(w, 202);
  item.hDC = mem;
  item.rcItem = RECT{0, 0, 94, 32};
  SendMessageW(w, WM_DRAWITEM, 202, (LPARAM)&item);
  EXPECT_EQ(GetPixel(mem, 10, 16), dark::kGold) << "OK is the kit's accent button";
  EXPECT_EQ((HBRUSH)SendMessageW(w, WM_CTLCOLOREDIT, (WPARAM)mem, (LPARAM)GetDlgItem(w, 201)),
            brush_for_color(dark::kPanel));
  EXPECT_EQ(GetTextColor(mem), dark::kText);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  PostMessageW(w, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(text_input_take(nullptr), 3);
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

// Ctrl held or not while the thread handles the posted key.
void set_ctrl(bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// Enter ends a single-line box with or without Ctrl; in the note box Enter
// alone is a new line and only Ctrl+Enter saves the note.
TEST(TextInputWindow, EnterAndCtrlEnterInBothBoxes) {
  const struct {
    const char* what;
    bool note, ctrl;
    int status;  // 2 accepted, 1 still typing
  } cases[] = {
      {"Enter in a single line", false, false, 2},
      {"Ctrl+Enter in a single line", false, true, 2},
      {"Enter in a note", true, false, 1},
      {"Ctrl+Enter in a note", true, true, 2},
  };
  for (const auto& c : cases) {
    HWND edit = open_empty_box(c.note);
    ASSERT_NE(edit, nullptr) << c.what;
    post_chars(edit, L"seen");
    set_ctrl(c.ctrl);
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    pump();
    set_ctrl(false);
    std::u16string text;
    EXPECT_EQ(text_input_take(&text), c.status) << c.what;
    if (c.status == 2) {
      EXPECT_EQ(text, u"seen") << c.what;
      EXPECT_EQ(entry_window(), nullptr) << c.what << ": the window is gone";
      continue;
    }
    PostMessageW(entry_window(), WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(text_input_take(nullptr), 3) << c.what;
  }
}

TEST(TextInputWindow, EscapeCancels) {
  text_input_reset();
  ASSERT_EQ(text_input_open(u"", u"keep", 0), 1);
  pump();
  // The box is the program's own window in front, not the game's: the keys
  // typed into it must not also reach the game as buttons.
  input_note_focus_change();
  EXPECT_EQ(GetForegroundWindow(), entry_window()) << "the box comes to the front";
  EXPECT_EQ(input_focus_state(), 2) << "the box in front counted as the game window";
  PostMessageW(GetDlgItem(entry_window(), 201), WM_KEYDOWN, VK_ESCAPE, 0);
  pump();
  std::u16string text;
  EXPECT_EQ(text_input_take(&text), 3);
  EXPECT_EQ(text, u"keep");
}

// What typing leaves in the box, in a single line and in the note box: only
// characters the game's font has (printable ASCII and Latin-1), no Escape or
// line feed, a carriage return only as a note's new line, Ctrl+A (char 1)
// selecting everything in a note so the next character replaces it.
TEST(TextInputWindow, TypedCharactersTheBoxKeeps) {
  const struct {
    const char* what;
    bool note;
    const wchar_t* initial;
    const wchar_t* typed;
    const wchar_t* kept;
  } cases[] = {
      {"printable ASCII", false, L"", L" az~AZ09", L" az~AZ09"},
      {"Latin-1 letters", false, L"", L"\x00A0\x00E9\x00FF", L"\x00A0\x00E9\x00FF"},
      {"delete and the C1 controls", false, L"", L"a\x007F\x0080\x009F" L"b", L"ab"},
      {"beyond Latin-1", false, L"", L"a\x0100\x03B1\x20AC" L"b", L"ab"},
      {"escape and line feed", false, L"", L"a\x001B\nb", L"ab"},
      {"escape and line feed in a note", true, L"", L"a\x001B\nb", L"ab"},
      {"Ctrl+A in a note selects all", true, L"old text", L"\x0001z", L"z"},
  };
  for (const auto& c : cases) {
    HWND edit = open_empty_box(c.note);
    ASSERT_NE(edit, nullptr) << c.what;
    SetWindowTextW(edit, c.initial);
    SendMessageW(edit, EM_SETSEL, (WPARAM)-1, -1);  // the caret at the end
    post_chars(edit, c.typed);
    EXPECT_EQ(window_text(edit), std::wstring(c.kept)) << c.what;
    PostMessageW(entry_window(), WM_CLOSE, 0, 0);
    pump();
    EXPECT_EQ(text_input_take(nullptr), 3) << c.what;
  }
}

// The two boxes: the prompt (or the default one), their sizes, and Cancel
// ending the entry with the text typed so far.
TEST(TextInputWindow, PromptSizeAndCancelButton) {
  const struct {
    bool note;
    const char16_t* prompt;
    const wchar_t* shown;
    LONG w, h;
  } cases[] = {
      {false, u"Your name", L"Your name", 420, 128},
      {false, u"", L"Type and press Enter (Esc cancels):", 420, 128},
      {true, u"What is wrong?", L"What is wrong?", 680, 400},
  };
  for (const auto& c : cases) {
    text_input_reset();
    ASSERT_EQ(c.note ? text_input_open_note(c.prompt, u"typed", 2000) : text_input_open(c.prompt, u"typed", 0), 1);
    pump();
    HWND w = entry_window();
    ASSERT_NE(w, nullptr);
    HWND label = FindWindowExW(w, nullptr, L"STATIC", nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(window_text(label), std::wstring(c.shown));
    RECT client = {};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, c.w) << window_text(label).size();
    EXPECT_EQ(client.bottom, c.h) << window_text(label).size();
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(w, 201), GWL_STYLE) & ES_MULTILINE, c.note ? ES_MULTILINE : 0);
    PostMessageW(w, WM_COMMAND, MAKEWPARAM(203, BN_CLICKED), 0);
    pump();
    std::u16string text;
    EXPECT_EQ(text_input_take(&text), 3) << "Cancel";
    EXPECT_EQ(text, u"typed");
    EXPECT_EQ(entry_window(), nullptr) << "the window is gone";
  }
}

}  // namespace
