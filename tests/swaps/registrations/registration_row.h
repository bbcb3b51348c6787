// One row of a module's registration table: a replacement as the module's
// function table lists it, written down apart from the code that registers it.
#pragma once

#include "runtime/guest.h"

struct RegistrationRow {
  const char* name;       // qualified ("libfield.UpdateFlow")
  const char* module;     // "libfield", "libstory", "libtitle"
  u32 offset;
  u8 verify;
  const char* collector;  // its name, or null for none
  const char* startup;    // the start-up function that registers it
};
