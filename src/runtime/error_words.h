// System error words reported to the game in v0, one named constant each.
#pragma once

#include <cstdint>

// Answer of the network, wireless, HTTP, SSL and parser functions the system
// does not provide.
inline constexpr uint32_t kErrNetUnsupported = 0x80410001;

// File functions.
inline constexpr uint32_t kErrIoNoPermission = 0x80010001;   // write access to a disc file
inline constexpr uint32_t kErrIoNotFound = 0x80010002;       // no such file, folder or device
inline constexpr uint32_t kErrIoBadFd = 0x80010009;          // no such descriptor, or not for this operation
inline constexpr uint32_t kErrIoDevctlUnsupported = 0x80010086;
inline constexpr uint32_t kErrIoNoAsyncResult = 0x80020323;  // wait or poll with nothing parked

// Save data.
inline constexpr uint32_t kErrSavedataLoadNoData = 0x80110306;
inline constexpr uint32_t kErrSavedataSaveFailed = 0x80110307;
