// Player marks: a key, a pad button pair or a listed frame asks for a mark;
// the next frame step pauses for a note (a nested message loop around the text
// entry), then logs the mark with the settings and output geometry, has the
// current frame and two later ones captured in full, writes the ring of recent
// presents as a sequence and tells the texture code, the interpolation and the
// plug-ins. An audio mark saves the last seconds of the audio output instead.
#pragma once

#include <string>

#include "runtime/guest.h"

extern bool g_mark_requested;
extern bool g_mark_flicker;
extern int g_mark_source;  // 0 keyboard or automation, 1 pad graphics, 2 pad performance, 3 pad audio
extern bool g_note_box_open;

void mark_note_box();
void mark_note_line(u32 number, const std::string& note, const char* label);
// The note on one line: CR LF, lone CR and lone LF become " / ", other bytes below 32 a space.
std::string mark_note_flat(const std::string& note);
// Some byte above 32 (a visible character).
bool note_has_text(const std::string& note);
u32 mark_count();
// Back to the start (tests); the switches are read again.
void marks_reset();

// The game window's client size and its monitor's mode (Windows build; zeros elsewhere).
struct MarkGeometry {
  long client_w = 0, client_h = 0;
  unsigned long monitor_w = 0, monitor_h = 0, monitor_hz = 0;
};
MarkGeometry mark_geometry();
// Dispatches the thread's pending window messages; sleeps between polls of the note box.
void mark_pump_messages();
void mark_sleep_ms(int ms);
