// Text entry from the player: a small window of its own over the game window,
// or inline typing, where keys typed into the game window build the text the
// caller draws. One entry at a time; the requester polls its status each frame.
// Status: 0 idle, 1 typing, 2 accepted, 3 cancelled (2 and 3 stay until taken).
#pragma once

#include <string>

#include "runtime/guest.h"

inline constexpr unsigned kMsgKeyDown = 0x100, kMsgChar = 0x102;

int text_input_open(const std::u16string& prompt, const std::u16string& initial, int max_len);
// The same as a multi-line box (unless inline): the mark's note box.
int text_input_open_note(const std::u16string& prompt, const std::u16string& initial, int max_len);
// When the status is 2 or 3, hands out the text (when asked) and goes back to 0.
int text_input_take(std::u16string* text);
bool text_input_busy();
void text_input_set_inline(bool on);
bool text_input_typing();
// Inline typing's text, the caret's 450 ms blink, the prompt and the limit.
bool text_input_inline_state(std::u16string* text, bool* caret, std::u16string* prompt, int* max_len);
void text_input_end(bool accept);
// The game window's key-down and character messages, before its own handling.
bool text_input_key(unsigned message, uintptr_t key);

// The window's end: its text becomes the result with the status (2 or 3).
void text_input_finish(const std::u16string& text, int status);
// Back to idle, window mode (tests).
void text_input_reset();

// The window mode (Windows build): false when the window cannot be made.
bool text_window_open(const std::u16string& prompt, const std::u16string& initial, int max_len, bool multi_line);
void text_window_close();
void text_input_beep();
u64 text_input_tick_ms();
