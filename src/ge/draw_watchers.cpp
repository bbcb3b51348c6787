/*
 * Gives every draw watcher a do-nothing default, so the graphics code can call each hook before
 * its owner sets it.
 */
#include "ge/draw_watchers.h"

namespace {

bool watch_nothing() { return false; }
void ignore_sprite(u32, float, float, float, float, float, float, float, float, u32, u32) {}
void ignore_box(u32, float, float, float, float) {}
void ignore_frame(u32) {}

}  // namespace

DrawWatchers g_draw_watchers = {watch_nothing, ignore_sprite, ignore_box, ignore_frame,
                                ignore_box,    ignore_box,    ignore_frame};
