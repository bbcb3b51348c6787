#include "hle/frame_loop_hooks.h"

#include <cstdlib>

namespace {

constexpr u32 kStickAtRest = 0x8080;

void drop_notice(const char*) {}
void exit_at_once() { std::_Exit(0); }
u32 no_buttons() { return 0; }
u32 stick_at_rest() { return kStickAtRest; }

}  // namespace

void (*g_show_notice)(const char* text) = drop_notice;
void (*g_exit_game)() = exit_at_once;
u32 (*g_pad_buttons)() = no_buttons;
u32 (*g_pad_analog)() = stick_at_rest;
