// The file control channel: with HM_CTL naming a folder, every frame step that
// owes no frames to an earlier command waits for "cmd.txt" there and answers in
// "resp.txt" (written as "resp.tmp", then moved over). Test drivers use it to
// step the game, read and write guest memory, hold buttons, take screenshots,
// save and load states, and quit.
#pragma once

#include <cstdint>
#include <string>

#include "ge/ge_prim.h"
#include "runtime/guest.h"

// The channel folder, or null when HM_CTL is unset or empty (read once).
const char* ctl_dir();
bool ctl_active();
// The per-frame step; true when the driver asked to quit.
bool ctl_poll(u64 frame);
u32 ctl_held_buttons();
u32 ctl_analog_value();
// The file the frame step writes this frame's picture to, during the one step
// that follows a "shot"; else null.
const char* ctl_shot_path();
void ctl_reply_ok(const char* id, u64 frame, const char* result);
void ctl_reply_error(const char* id, const char* message);

// Runs one command file's text (the id, the word, the arguments) at frame.
// What it asks of the frame loop: keep waiting, run frames, or quit.
enum class CtlNext { wait, run, quit, ignored };
CtlNext ctl_run_command(const std::string& text, u64 frame);

// Back to the start state with the folder given (null: off) (tests).
void ctl_reset(const char* dir);
// The pause between two looks for "cmd.txt" (2 ms).
extern void (*g_ctl_idle)();
