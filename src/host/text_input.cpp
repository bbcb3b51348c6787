/*
 * Keeps the state of the single text entry in one global record. The entry runs either inline, fed
 * by the game window's key messages, or through the platform window, which reports back through
 * text_input_finish. A requester calls text_input_open, then polls text_input_take each frame
 * until the status is 2 or 3, and take then returns it to 0. The startup hook hands open and take
 * to the frame loop's entry pointers. Without Windows the window never opens, so a non-inline
 * entry ends cancelled at once, holding its initial text.
 */
#include "host/text_input.h"

#include <chrono>

#include "hle/frame_loop_hooks.h"
#include "runtime/dispatch.h"

namespace {

constexpr unsigned kVkReturn = 0x0D, kVkEscape = 0x1B, kVkF1 = 0x70, kVkF24 = 0x87, kVkLwin = 0x5B, kVkRwin = 0x5C,
                   kVkMenu = 0x12;
constexpr char16_t kBackspace = 8, kCarriageReturn = 13, kEscapeChar = 27;
constexpr u64 kCaretPhaseMs = 450;

struct TextEntry {
  int status = 0;
  std::u16string result;
  bool note_next = false;
  bool inline_on = false;
  bool typing_inline = false;
  bool first_replaces = false;
  std::u16string text, prompt;
  int max_len = 0;
};
TextEntry g_te;

// Printable ASCII and the upper Latin-1 half: the same set the window's edit control accepts.
bool typable(char16_t c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }

bool key_passes(unsigned vk) { return (vk >= kVkF1 && vk <= kVkF24) || vk == kVkLwin || vk == kVkRwin || vk == kVkMenu; }

// Backspace is always allowed. Once max_len is reached, any other character beeps. The first
// character after opening skips that check because it clears the text.
void type_char(char16_t c) {
  if (c == kBackspace) {
    if (!g_te.text.empty()) g_te.text.pop_back();
    return;
  }
  if (c == kCarriageReturn || c == kEscapeChar) return;
  if (!typable(c)) {
    text_input_beep();
    return;
  }
  if (g_te.first_replaces) {
    g_te.first_replaces = false;
    g_te.text.clear();
  } else if (g_te.max_len > 0 && (int)g_te.text.size() >= g_te.max_len) {
    text_input_beep();
    return;
  }
  g_te.text.push_back(c);
}

}  // namespace

int text_input_open(const std::u16string& prompt, const std::u16string& initial, int max_len) {
  // open_note sets note_next, and it is cleared here, so only the next open gets a multi-line box.
  const bool multi = g_te.note_next;
  g_te.note_next = false;
  text_window_close();
  if (g_te.inline_on) {
    g_te.typing_inline = true;
    // The first typed character replaces the initial text, like a fully selected field.
    g_te.first_replaces = true;
    g_te.text = initial;
    g_te.prompt = prompt;
    g_te.max_len = max_len;
    g_te.status = 1;
    return 1;
  }
  g_te.status = 1;
  if (!text_window_open(prompt, initial, max_len, multi)) {
    g_te.result = initial;
    g_te.status = 3;
  }
  return g_te.status;
}

int text_input_open_note(const std::u16string& prompt, const std::u16string& initial, int max_len) {
  // Inline typing has no multi-line form, so note_next stays false there.
  g_te.note_next = !g_te.inline_on;
  return text_input_open(prompt, initial, max_len);
}

int text_input_take(std::u16string* text) {
  const int status = g_te.status;
  // Statuses 0 and 1 are returned without changing the state.
  if (status == 2 || status == 3) {
    if (text) *text = g_te.result;
    g_te.status = 0;
  }
  return status;
}

bool text_input_busy() { return g_te.status != 0; }
void text_input_set_inline(bool on) { g_te.inline_on = on; }
bool text_input_typing() { return g_te.typing_inline && g_te.status == 1; }

bool text_input_inline_state(std::u16string* text, bool* caret, std::u16string* prompt, int* max_len) {
  if (!g_te.typing_inline) return false;
  *text = g_te.text;
  *caret = (text_input_tick_ms() / kCaretPhaseMs) % 2 == 0;
  *prompt = g_te.prompt;
  *max_len = g_te.max_len;
  return true;
}

void text_input_end(bool accept) {
  // Only inline typing ends here; the window ends through text_input_finish.
  if (!g_te.typing_inline) return;
  g_te.typing_inline = false;
  g_te.result = g_te.text;
  g_te.status = accept ? 2 : 3;
}

bool text_input_key(unsigned message, uintptr_t key) {
  if (!text_input_typing()) return false;
  if (message == kMsgKeyDown) {
    if (key == kVkReturn || key == kVkEscape) {
      text_input_end(key == kVkReturn);
      return true;
    }
    // While typing, every key-down is swallowed except F1 to F24, the two Windows keys and Alt,
    // which reach the game's handler.
    return !key_passes((unsigned)key);
  }
  if (message == kMsgChar) {
    // The character code is cut to 16 bits.
    type_char((char16_t)key);
    return true;
  }
  return false;
}

void text_input_finish(const std::u16string& text, int status) {
  g_te.result = text;
  g_te.status = status;
}

void text_input_reset() { g_te = TextEntry{}; }

u64 text_input_tick_ms() {
  return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#ifndef _WIN32
// Without windows there is no box: the entry ends as cancelled.
bool text_window_open(const std::u16string&, const std::u16string&, int, bool) { return false; }
void text_window_close() {}
int g_text_beeps = 0;
void text_input_beep() { g_text_beeps++; }
#endif

// The game's on-screen keyboard asks the player through this entry.
static void serve_text_entry() {
  // The frame loop's on-screen keyboard reaches this entry only through these two pointers.
  g_text_entry_open = text_input_open;
  g_text_entry_take = text_input_take;
}
HM_STARTUP(serve_text_entry);
