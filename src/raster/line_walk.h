// The steps of a line as both renderers draw it: one pixel per step along the
// longer axis, from the first end, the last end left out. Only the steps whose
// pixel lies inside the scissor reach the caller, and however far apart the ends
// are, only the steps that can touch the scissor are walked.
#pragma once

#include "raster/raster_shared.h"

// One step: its pixel and its place along the line (0 at the first end).
using LineStepFn = void (*)(void* user, int x, int y, float t);

// Ends that are not finite draw nothing; so does an empty scissor.
void walk_line(const RasterVertex& a, const RasterVertex& b, const ScissorRect& sc, LineStepFn step, void* user);
