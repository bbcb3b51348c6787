// The GPU render targets as the software road sees them: whether a GPU renderer
// draws, and the call that drops every target when the resolution changes.
#pragma once

extern bool gpu_on;

// Reads the display targets back and frees every GPU target.
void gpu_targets_clear();
