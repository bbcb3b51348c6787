// System error words reported to the game in v0, one named constant each.
#pragma once

#include <cstdint>

// Answer of the network, wireless, HTTP, SSL and parser functions the system
// does not provide.
inline constexpr uint32_t kErrNetUnsupported = 0x80410001;

// File functions.
inline constexpr uint32_t kErrIoNoPermission = 0x80010001;   // write access to a disc file
inline constexpr uint32_t kErrIoBadFd = 0x80010009;          // no such descriptor, or not for this operation
inline constexpr uint32_t kErrIoDevctlUnsupported = 0x80010086;
inline constexpr uint32_t kErrIoNoAsyncResult = 0x80020323;  // wait or poll with nothing parked

// Save data.
inline constexpr uint32_t kErrSavedataLoadNoData = 0x80110306;
inline constexpr uint32_t kErrSavedataSaveFailed = 0x80110307;

// --- kernel ---
inline constexpr uint32_t kErrIllegalContext = 0x80020064;   // a wait with no thread that could wait
inline constexpr uint32_t kErrUnknownUid = 0x800200CB;       // no object of the function's kind has that uid
inline constexpr uint32_t kErrNoPartitionMemory = 0x800200D9;  // partition memory, variable-pool allocation
inline constexpr uint32_t kErrNoMemory = 0x80020190;         // thread stack, fixed pool, no free fixed block
inline constexpr uint32_t kErrIllegalPriority = 0x80020193;
inline constexpr uint32_t kErrIllegalMode = 0x80020195;      // wait mode bits the function does not know
inline constexpr uint32_t kErrNotOnSelf = 0x80020197;        // not allowed on the calling thread itself
inline constexpr uint32_t kErrNotDormant = 0x800201A4;       // only a DORMANT thread may be deleted
inline constexpr uint32_t kErrWaitTimeout = 0x800201A8;
inline constexpr uint32_t kErrMbxEmpty = 0x800201A9;
inline constexpr uint32_t kErrThreadTerminated = 0x800201AC;  // exit status of a thread another one ended
inline constexpr uint32_t kErrEvfIllegalPattern = 0x800201B1;  // an event-flag wait for no bits at all
inline constexpr uint32_t kErrNotVplBlock = 0x800201B4;
inline constexpr uint32_t kErrWaitDeleted = 0x800201B5;      // the object waited on was deleted

// Answer of the MJPEG decoding functions, which are not provided.
inline constexpr uint32_t kErrMjpegUnsupported = 0x80650020;

// --- module loader ---
inline constexpr uint32_t kErrModuleMismatch = 0x80020139;  // no compiled module fits the path or the file
inline constexpr uint32_t kErrIoNotFound = 0x80010002;      // no such file, folder or device
inline constexpr uint32_t kErrIoRead = 0x80010005;          // the disc could not be read
