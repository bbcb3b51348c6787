// The libstory replacements in registration order. Each replacement issue adds
// its rows here, transcribed from its Parts' interface tables.
#pragma once

#include <vector>

#include "registration_row.h"

inline const std::vector<RegistrationRow> kStoryRegistrations = {
    // {"libstory.Name", "libstory", 0x0000, 0, nullptr, "register_story_..."},
};
