/*
 * Gives every frame-loop hook a default that works without a frame loop. A notice is dropped, the
 * pad reports no buttons and a resting stick, a vertical blank does nothing, and text entry stays
 * idle. An exit ends the process at once.
 */
#include "hle/frame_loop_hooks.h"

#include <cstdlib>

namespace {

// Both stick bytes are 0x80.
constexpr u32 kStickAtRest = 0x8080;

void drop_notice(const char*) {}
// std::_Exit ends the process without running exit handlers or flushing streams.
void exit_at_once() { std::_Exit(0); }
u32 no_buttons() { return 0; }
u32 stick_at_rest() { return kStickAtRest; }
void no_host_work() {}
int no_text_entry(const std::u16string&, const std::u16string&, int) { return 0; }
int text_entry_idle(std::u16string*) { return 0; }

}  // namespace

void (*g_show_notice)(const char* text) = drop_notice;
void (*g_exit_game)() = exit_at_once;
u32 (*g_pad_buttons)() = no_buttons;
u32 (*g_pad_analog)() = stick_at_rest;
void (*g_display_present)() = no_host_work;
int (*g_text_entry_open)(const std::u16string& prompt, const std::u16string& initial, int max_len) = no_text_entry;
int (*g_text_entry_take)(std::u16string* text) = text_entry_idle;
