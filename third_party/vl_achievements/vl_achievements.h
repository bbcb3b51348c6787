// vl_achievements: the game side of the companion launcher's achievements
// pipe. The launcher names a pipe in VL_SESSION; the client introduces the
// game ("hello"), reports events and status, and answers the launcher's rule
// sets ("list"), "quiet" and "peek". One JSON object per line each way.
//
// Rule sets are handed to the rcheevos runtime; it evaluates them only when a
// memory reader was given to ach_connect. Nothing of the messages is logged.
// Call everything from one thread; only the pipe itself is locked.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies up to size bytes of the game's memory at address into buffer; returns
// how many were copied.
typedef uint32_t (*AchMemReader)(uint32_t address, uint8_t* buffer, uint32_t size, void* user);
typedef int (*AchUnlockFn)(uint32_t id, void* user);

void ach_set_game(const char* game_id, const char* version);
// Opens the pipe of VL_SESSION and sends hello; true when connected. Only the
// first call tries; later calls answer whether the pipe is still open.
bool ach_connect(const char* console, AchMemReader reader, void* user);
void ach_frame();
void ach_event(const char* name);
void ach_save_loaded();
void ach_casual(const char* reason);
void ach_presence(const char* text);
void ach_lboard_value(uint32_t id, int value);
int ach_native_unlock(uint32_t id);
void ach_define_native(uint32_t id, const char* title, const char* description, uint32_t gamerscore);
void ach_native_earlier(uint32_t id);
bool ach_is_quiet();
bool ach_connected();
// Loads a "list" message without a connection; the number of active
// achievements, 0 when the text is not JSON.
int ach_load_rules_json(const char* json);
void ach_set_unlock_callback(AchUnlockFn callback, void* user);
void ach_shutdown();

// The byte channel under the client. The Windows build opens the named pipe;
// elsewhere nothing opens. Tests put in a channel of their own.
struct AchTransport {
  bool (*open)(const char* session);       // VL_SESSION's value
  int64_t (*waiting)();                    // bytes ready to read; -1 on failure
  int64_t (*read)(char* buffer, uint32_t size);  // -1 on failure
  bool (*write)(const char* data, size_t size);
  void (*close)();
};
const AchTransport* ach_default_transport();
void ach_set_transport(const AchTransport* transport);

// Client limits, for tests.
inline constexpr size_t kAchBacklog = 0x40000;  // bytes kept while no line feed came
inline constexpr uint32_t kAchReadStep = 8192;
inline constexpr size_t kAchPresenceMax = 255;

#ifdef _WIN32
#include <string>
// The full pipe name for VL_SESSION's value ("\\.\pipe\" added when missing);
// empty when it would leave the pipe namespace or is longer than 299 characters.
std::string ach_pipe_name(const std::string& session);
#include <functional>
// Up to four opening attempts; a busy pipe (ERROR_PIPE_BUSY) is waited for
// between them, and a failed wait ends the attempts. The handle, or
// INVALID_HANDLE_VALUE.
void* ach_open_with_retries(const std::function<void*()>& open_once, const std::function<bool()>& wait_busy);
#endif
