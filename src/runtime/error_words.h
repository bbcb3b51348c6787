// System error words reported to the game in v0, one named constant each.
#pragma once

#include <cstdint>

// Answer of the network, wireless, HTTP, SSL and parser functions the system
// does not provide.
inline constexpr uint32_t kErrNetUnsupported = 0x80410001;

// Answer of the MJPEG decoding functions, which are not provided.
inline constexpr uint32_t kErrMjpegUnsupported = 0x80650020;
