// System error words reported to the game in v0, one named constant each.
#pragma once

#include <cstdint>

// Answer of the network, wireless, HTTP, SSL and parser functions the system
// does not provide.
inline constexpr uint32_t kErrNetUnsupported = 0x80410001;
