// Small system services: console, clocks, disc drive, controller, parameters,
// identity and DMA copies. Their system functions register themselves by name.
#pragma once

#include "runtime/guest.h"

inline constexpr u32 kCtrlMaxRecords = 64;

// Writes n 16-byte controller records at buffer (n = count, 1 for 0, at most 64)
// with the current frame's sample; returns n.
u32 ctrl_fill_records(u32 buffer, u32 count);
