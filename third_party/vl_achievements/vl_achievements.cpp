/*
 * Speaks a line-based JSON protocol over a byte transport that can be swapped out, and drives the
 * rcheevos runtime with the rule sets the other end sends. All state lives in the one Client g.
 * ach_connect opens the channel once, sends hello and allocates the receive buffer. After that,
 * each ach_frame reads and handles incoming lines, pushes pending native definitions, runs the
 * runtime against the memory reader and refreshes rich presence every 300 frames. Runtime events
 * become outgoing messages; only transport calls are serialised by g.lock. ach_shutdown releases
 * the runtime, buffer and native list, so a later ach_connect starts over.
 */
#include "vl_achievements.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include "cJSON.h"
#include "rc_runtime.h"
}

namespace {

struct Client {
  // Set by the first ach_connect whether or not the pipe opened; most public calls do nothing
  // while it is false.
  bool initialised = false;
  std::mutex lock;  // guards the pipe: each send, each peek-and-read step
  bool pipe_open = false;
  const AchTransport* transport = nullptr;
  rc_runtime_t runtime{};
  // True while g.runtime holds an initialised runtime that must be destroyed before it is set up
  // again.
  bool runtime_set = false;
  int active_achievements = 0, active_boards = 0;
  bool presence_active = false;
  char presence[kAchPresenceMax + 1] = {};
  AchMemReader reader = nullptr;
  void* reader_user = nullptr;
  // frame counts ach_frame calls and is stamped on outgoing messages; last_render is the frame of
  // the last presence refresh.
  uint64_t frame = 0, last_render = 0;
  bool quiet = false;
  std::string game, version, console;
  std::vector<char> received;  // kAchBacklog bytes once connected
  size_t received_len = 0;
  // Owned array built by ach_define_native; native_changed means its current content has not gone
  // out yet.
  cJSON* native_list = nullptr;
  bool native_changed = false;
  AchUnlockFn unlock = nullptr;
  void* unlock_user = nullptr;
};

Client g;

// Falls back to the platform default whenever no transport has been set.
const AchTransport* transport() { return g.transport ? g.transport : ach_default_transport(); }

// At most max characters, stopping at the first NUL; null gives an empty string.
std::string cut(const char* s, size_t max) { return s ? std::string(s, strnlen(s, max)) : std::string(); }

// --- JSON helpers ---

// A JSON number as a 64-bit integer, saturated; false for anything else.
bool json_int(const cJSON* item, int64_t* out) {
  // NaN is rejected before the cast, since converting it to an integer is undefined. The limits
  // are compared as doubles because 9223372036854775807.0 rounds to 2^63. So 1e19 gives INT64_MAX,
  // and 3.9 truncates to 3.
  if (!cJSON_IsNumber(item) || std::isnan(item->valuedouble)) return false;
  const double d = item->valuedouble;
  if (d >= 9223372036854775807.0) *out = INT64_MAX;
  else if (d <= -9223372036854775808.0) *out = INT64_MIN;
  else *out = static_cast<int64_t>(d);
  return true;
}

// An id of the launcher's tables: a number within 0..0xFFFFFFFF.
bool json_id(const cJSON* item, uint32_t* out) {
  int64_t v = 0;
  // -1 and 4294967296 are rejected; 12.7 is accepted as 12.
  if (!json_int(item, &v) || v < 0 || v > 0xFFFFFFFFll) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

const cJSON* member(const cJSON* obj, const char* name) { return cJSON_GetObjectItemCaseSensitive(obj, name); }

bool nonempty_text(const cJSON* item) { return cJSON_IsString(item) && item->valuestring && item->valuestring[0]; }

cJSON* message(const char* kind) {
  cJSON* m = cJSON_CreateObject();
  if (m) cJSON_AddStringToObject(m, "t", kind);
  return m;
}

// --- the pipe ---

void close_locked() {
  if (g.pipe_open) transport()->close();
  g.pipe_open = false;
}

// Takes ownership of m and serialises it before locking, so the lock covers only the writes. If
// the text or its line feed fails to write, the pipe closes, and every later message is dropped.
void send(cJSON* m) {
  if (!m) return;
  char* text = cJSON_PrintUnformatted(m);
  cJSON_Delete(m);
  if (!text) return;
  {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.pipe_open && !(transport()->write(text, strlen(text)) && transport()->write("\n", 1))) close_locked();
  }
  cJSON_free(text);
}

void send_id_frame(const char* kind, uint32_t id) {
  cJSON* m = message(kind);
  cJSON_AddNumberToObject(m, "id", id);
  cJSON_AddNumberToObject(m, "frame", double(g.frame));
  send(m);
}

// Sends a deep copy, so g.native_list stays owned here. Definitions made before connecting wait
// with native_changed set.
void send_native_list() {
  if (!g.native_list || !g.native_changed || !g.pipe_open) return;
  cJSON* m = message("native_list");
  cJSON_AddItemToObject(m, "achievements", cJSON_Duplicate(g.native_list, 1));
  send(m);
  g.native_changed = false;
}

// A null key leaves out the id field, as for a rich presence script that didn't parse.
void send_broken(const char* key, uint32_t id, const char* why) {
  cJSON* m = message("broken");
  if (key) cJSON_AddNumberToObject(m, key, id);
  if (why) cJSON_AddStringToObject(m, "why", why);
  send(m);
}

// --- the runtime ---

void runtime_setup() {
  // The old runtime is destroyed, so each "list" replaces the previous rules instead of adding to
  // them. The counters and presence are cleared to match the empty runtime.
  if (g.runtime_set) rc_runtime_destroy(&g.runtime);
  rc_runtime_init(&g.runtime);
  g.runtime_set = true;
  g.presence[0] = '\0';
  g.active_achievements = g.active_boards = 0;
  g.presence_active = false;
}

// Reads of more than 4 bytes yield 0. Bytes are joined little-endian: 0x34 then 0x12 with
// num_bytes 2 gives 0x1234. Bytes the reader didn't return stay zero.
uint32_t peek_thunk(uint32_t address, uint32_t num_bytes, void*) {
  if (!g.reader || num_bytes > 4) return 0;
  uint8_t bytes[4] = {};
  const uint32_t got = g.reader(address, bytes, num_bytes, g.reader_user);
  uint32_t value = 0;
  for (uint32_t i = 0; i < got && i < num_bytes; i++) value |= uint32_t(bytes[i]) << (8 * i);
  return value;
}

void on_runtime_event(const rc_runtime_event_t* e) {
  switch (e->type) {
    case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED:
      send_id_frame("unlock", e->id);
      if (g.unlock) g.unlock(e->id, g.unlock_user);
      // Deactivated after reporting, so an achievement fires once. The count drop lets ach_frame
      // stop running the runtime when nothing is left.
      rc_runtime_deactivate_achievement(&g.runtime, e->id);
      if (g.active_achievements > 0) g.active_achievements--;
      break;
    case RC_RUNTIME_EVENT_LBOARD_STARTED: send_id_frame("lboard_start", e->id); break;
    case RC_RUNTIME_EVENT_LBOARD_CANCELED: send_id_frame("lboard_cancel", e->id); break;
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED: {
      cJSON* m = message("lboard");
      cJSON_AddNumberToObject(m, "id", e->id);
      cJSON_AddNumberToObject(m, "value", e->value);
      cJSON_AddNumberToObject(m, "frame", double(g.frame));
      send(m);
      break;
    }
    case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED: send_broken("id", e->id, nullptr); break;
    case RC_RUNTIME_EVENT_LBOARD_DISABLED: send_broken("board", e->id, nullptr); break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED: {
      unsigned value = 0, target = 0;
      // Progress goes out only when the runtime reports a measured value with a non-zero target.
      if (rc_runtime_get_achievement_measured(&g.runtime, e->id, &value, &target) && target != 0) {
        cJSON* m = message("progress");
        cJSON_AddNumberToObject(m, "id", e->id);
        cJSON_AddNumberToObject(m, "value", value);
        cJSON_AddNumberToObject(m, "target", target);
        send(m);
      }
      break;
    }
    default: break;
  }
}

bool id_unlocked(const cJSON* unlocked, uint32_t id) {
  const cJSON* u = nullptr;
  cJSON_ArrayForEach(u, unlocked) {
    uint32_t earned = 0;
    // Entries that are not valid ids are skipped rather than failing the check.
    if (json_id(u, &earned) && earned == id) return true;
  }
  return false;
}

void load_achievements(const cJSON* list) {
  const cJSON* unlocked = member(list, "unlocked");
  const cJSON* a = nullptr;
  cJSON_ArrayForEach(a, member(list, "achievements")) {
    uint32_t id = 0;
    const cJSON* trigger = member(a, "trigger");
    // An entry without a valid id or a non-empty trigger is skipped silently. One listed as
    // unlocked is never activated, so it cannot fire again.
    if (!json_id(member(a, "id"), &id) || !nonempty_text(trigger)) continue;
    if (cJSON_IsArray(unlocked) && id_unlocked(unlocked, id)) continue;
    if (rc_runtime_activate_achievement(&g.runtime, id, trigger->valuestring, nullptr, 0) == 0) {
      g.active_achievements++;
    } else {
      send_broken("id", id, "rule didn't parse");
    }
  }
}

// A board's definition: "mem", else its four parts joined; empty = skipped.
std::string board_definition(const cJSON* b) {
  const cJSON* mem = member(b, "mem");
  // "mem" wins. Otherwise all four parts must be strings, though they may be empty: start "A",
  // cancel "B", submit "C" and value "D" give "STA:A::CAN:B::SUB:C::VAL:D".
  if (nonempty_text(mem)) return mem->valuestring;
  const char* keys[] = {"start", "cancel", "submit", "value"};
  const char* parts[4] = {};
  for (int i = 0; i < 4; i++) {
    const cJSON* p = member(b, keys[i]);
    if (!cJSON_IsString(p) || !p->valuestring) return std::string();
    parts[i] = p->valuestring;
  }
  return std::string("STA:") + parts[0] + "::CAN:" + parts[1] + "::SUB:" + parts[2] + "::VAL:" + parts[3];
}

void load_boards(const cJSON* list) {
  const cJSON* b = nullptr;
  cJSON_ArrayForEach(b, member(list, "leaderboards")) {
    uint32_t id = 0;
    if (!json_id(member(b, "id"), &id)) continue;
    const std::string definition = board_definition(b);
    // Boards with no usable definition are skipped without a "broken" message.
    if (definition.empty()) continue;
    if (rc_runtime_activate_lboard(&g.runtime, id, definition.c_str(), nullptr, 0) == 0) {
      g.active_boards++;
    } else {
      send_broken("board", id, "leaderboard didn't parse");
    }
  }
}

int load_rules(const cJSON* list) {
  // The runtime is rebuilt even for a malformed list; with no arrays it stays empty and 0 is
  // returned. Board and presence results are left in g for the caller.
  runtime_setup();
  load_achievements(list);
  load_boards(list);
  const cJSON* script = member(list, "rich_presence");
  if (nonempty_text(script)) {
    if (rc_runtime_activate_richpresence(&g.runtime, script->valuestring, nullptr, 0) == 0) {
      g.presence_active = true;
    } else {
      send_broken(nullptr, 0, "rich presence didn't parse");
    }
  }
  return g.active_achievements;
}

void answer_peek(const cJSON* m) {
  // Without a reader, no reply is sent at all.
  if (!g.reader) return;
  int64_t size = 16;
  if (cJSON_IsNumber(member(m, "size"))) {
    json_int(member(m, "size"), &size);
    // A missing size means 16; a negative or too-large one becomes 256, so -1 reads 256 bytes.
    if (size < 0 || size > 256) size = 256;
  }
  uint8_t bytes[256] = {};
  uint32_t got = 0, address = 0;
  // An invalid address still gets a reply, with empty hex; got is clamped in case the reader
  // claims more than it was asked for.
  if (json_id(member(m, "address"), &address)) {
    got = g.reader(address, bytes, uint32_t(size), g.reader_user);
    if (got > uint32_t(size)) got = uint32_t(size);
  }
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // Two lowercase digits per byte, high nibble first: 0xA5 becomes "a5".
  for (uint32_t i = 0; i < got; i++) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  cJSON* r = message("mem");
  const cJSON* seq = member(m, "seq");
  if (cJSON_IsNumber(seq)) cJSON_AddNumberToObject(r, "seq", seq->valuedouble);
  cJSON_AddStringToObject(r, "hex", hex.c_str());
  send(r);
}

void handle_line(const char* line, size_t len) {
  // A line that doesn't parse, or has no string "t", or has an unknown kind, is ignored.
  cJSON* m = cJSON_ParseWithLength(line, len);
  const cJSON* kind = member(m, "t");
  if (cJSON_IsString(kind) && kind->valuestring) {
    const std::string t = kind->valuestring;
    if (t == "list") {
      const int rules = load_rules(m);
      cJSON* r = message("list_ok");
      cJSON_AddNumberToObject(r, "rules", rules);
      cJSON_AddNumberToObject(r, "boards", g.active_boards);
      cJSON_AddBoolToObject(r, "presence", g.presence_active);
      send(r);
    } else if (t == "quiet") {
      // Never cleared, not even by ach_shutdown.
      g.quiet = true;
    } else if (t == "peek") {
      answer_peek(m);
    }
  }
  cJSON_Delete(m);
}

// Handles every complete line in the buffer, keeping a partial last one.
void take_lines() {
  // With "a\nbc" and length 4, "a" is handled (without its line feed), then "bc" moves to the
  // front and the length becomes 2.
  char* data = g.received.data();
  size_t start = 0;
  for (;;) {
    void* lf = memchr(data + start, '\n', g.received_len - start);
    if (!lf) break;
    const size_t end = size_t(static_cast<char*>(lf) - data);
    handle_line(data + start, end - start);
    start = end + 1;
  }
  memmove(data, data + start, g.received_len - start);
  g.received_len -= start;
}

// One peek-and-read step under the lock; 0 bytes = stop.
int64_t read_step(char* chunk) {
  // The lock covers only the peek and the read and is released before lines are handled. Handling
  // may call send, which takes the same non-recursive mutex.
  std::lock_guard<std::mutex> hold(g.lock);
  if (!g.pipe_open) return 0;
  const int64_t waiting = transport()->waiting();
  if (waiting < 0) {
    close_locked();
    return 0;
  }
  // Nothing waiting ends this poll without blocking in a read.
  if (waiting == 0) return 0;
  const int64_t got = transport()->read(chunk, uint32_t(waiting < kAchReadStep ? waiting : kAchReadStep));
  if (got < 0) {
    close_locked();
    return 0;
  }
  return got;
}

void poll() {
  // The buffer is empty unless a connect succeeded, so nothing is read before then.
  if (g.received.empty() || !g.pipe_open) return;
  char chunk[kAchReadStep];
  for (;;) {
    const int64_t got = read_step(chunk);
    if (got <= 0) return;
    const size_t n = size_t(got > kAchReadStep ? kAchReadStep : got);
    if (g.received_len + n > kAchBacklog) {
      // The next bytes start mid-line, so the remainder up to the next line feed is handled as a
      // line of its own.
      g.received_len = 0;  // a line that long is no message: drop it all
      continue;
    }
    memcpy(g.received.data() + g.received_len, chunk, n);
    g.received_len += n;
    // Lines are handled after every chunk, so between reads the buffer holds at most one partial
    // line.
    take_lines();
  }
}

}  // namespace

void ach_set_transport(const AchTransport* t) { g.transport = t; }

void ach_set_game(const char* game_id, const char* version) {
  g.game = cut(game_id, 95);
  g.version = cut(version, 47);
}

bool ach_connect(const char* console, AchMemReader reader, void* user) {
  const char* session = getenv("VL_SESSION");
  // A connect that failed still sets initialised, so later calls return false without retrying
  // until ach_shutdown.
  if (g.initialised) return g.pipe_open;
  g.pipe_open = false;
  g.initialised = true;
  // The reader is stored even without a session, so rules loaded by ach_load_rules_json are still
  // evaluated.
  g.reader = reader;
  g.reader_user = user;
  g.console = cut(console, 15);
  runtime_setup();
  if (!session || !session[0]) return false;
  if (!transport()->open(session)) return false;
  g.pipe_open = true;
  g.received.assign(kAchBacklog, 0);
  g.received_len = 0;
  cJSON* hello = message("hello");
  cJSON_AddNumberToObject(hello, "sdk", 1);
  cJSON_AddStringToObject(hello, "console", g.console.c_str());
  cJSON_AddBoolToObject(hello, "memory", reader != nullptr);
  if (!g.game.empty()) cJSON_AddStringToObject(hello, "game", g.game.c_str());
  if (!g.version.empty()) cJSON_AddStringToObject(hello, "version", g.version.c_str());
  send(hello);
  // Sends the native definitions made before connecting.
  send_native_list();
  return true;
}

void ach_frame() {
  if (!g.initialised) return;
  g.frame++;
  poll();
  send_native_list();
  if (!g.reader) return;
  // The runtime runs only with a reader and at least one active achievement, board or presence.
  if (g.active_achievements > 0 || g.active_boards > 0 || g.presence_active)
    rc_runtime_do_frame(&g.runtime, on_runtime_event, peek_thunk, nullptr, nullptr);
  // With last_render starting at 0, the first refresh comes at frame 300; ach_presence drops text
  // that hasn't changed.
  if (g.presence_active && g.frame - g.last_render >= 300) {
    g.last_render = g.frame;
    char text[256] = {};
    if (rc_runtime_get_richpresence(&g.runtime, text, sizeof text, peek_thunk, nullptr, nullptr) > 0)
      ach_presence(text);
  }
}

void ach_event(const char* name) {
  if (!g.initialised || !name) return;
  cJSON* m = message("event");
  cJSON_AddStringToObject(m, "name", name);
  cJSON_AddNumberToObject(m, "frame", double(g.frame));
  send(m);
}

void ach_save_loaded() {
  if (!g.initialised) return;
  cJSON* m = message("save_loaded");
  cJSON_AddNumberToObject(m, "frame", double(g.frame));
  send(m);
}

void ach_casual(const char* reason) {
  if (!g.initialised) return;
  cJSON* m = message("casual");
  cJSON_AddStringToObject(m, "reason", reason ? reason : "");
  send(m);
}

void ach_presence(const char* text) {
  if (!g.initialised || !text) return;
  const size_t n = strnlen(text, kAchPresenceMax);
  // The text is cut to kAchPresenceMax bytes and sent only when it differs from the last text
  // kept.
  if (strnlen(g.presence, sizeof g.presence) == n && memcmp(g.presence, text, n) == 0) return;
  memcpy(g.presence, text, n);
  g.presence[n] = '\0';
  cJSON* m = message("presence");
  cJSON_AddStringToObject(m, "text", g.presence);
  send(m);
}

void ach_lboard_value(uint32_t id, int value) {
  if (!g.initialised) return;
  cJSON* m = message("lboard");
  cJSON_AddNumberToObject(m, "id", id);
  cJSON_AddNumberToObject(m, "value", value);
  cJSON_AddNumberToObject(m, "frame", double(g.frame));
  send(m);
}

int ach_native_unlock(uint32_t id) {
  if (!g.initialised) return 0;
  send_id_frame("native", id);
  // The callback's result, or 0 when none is set.
  return g.unlock ? g.unlock(id, g.unlock_user) : 0;
}

void ach_define_native(uint32_t id, const char* title, const char* description, uint32_t gamerscore) {
  // Works before connecting; a repeated id adds a second entry.
  if (!g.native_list) g.native_list = cJSON_CreateArray();
  cJSON* a = cJSON_CreateObject();
  cJSON_AddNumberToObject(a, "id", id);
  cJSON_AddStringToObject(a, "title", title ? title : "");
  cJSON_AddStringToObject(a, "description", description ? description : "");
  cJSON_AddNumberToObject(a, "gamerscore", gamerscore);
  cJSON_AddItemToArray(g.native_list, a);
  g.native_changed = true;
  if (g.initialised) send_native_list();
}

void ach_native_earlier(uint32_t id) {
  if (!g.initialised) return;
  cJSON* m = message("native");
  cJSON_AddNumberToObject(m, "id", id);
  cJSON_AddBoolToObject(m, "earlier", true);
  send(m);
}

bool ach_is_quiet() { return g.quiet; }

bool ach_connected() { return g.initialised && g.pipe_open; }

int ach_load_rules_json(const char* json) {
  cJSON* m = json ? cJSON_Parse(json) : nullptr;
  if (!m) return 0;
  // The reader may still be null here; then ach_frame does not evaluate these rules.
  if (!g.initialised) runtime_setup();
  const int active = load_rules(m);
  cJSON_Delete(m);
  return active;
}

void ach_set_unlock_callback(AchUnlockFn callback, void* user) {
  g.unlock = callback;
  g.unlock_user = user;
}

void ach_shutdown() {
  {
    std::lock_guard<std::mutex> hold(g.lock);
    // Closed under the lock like every other transport call. Transport, game, version, reader,
    // unlock callback and quiet all survive the shutdown.
    close_locked();
  }
  if (g.runtime_set) rc_runtime_destroy(&g.runtime);
  g.runtime_set = false;
  // Swapping with an empty vector releases the buffer; poll then returns at once.
  std::vector<char>().swap(g.received);
  cJSON_Delete(g.native_list);
  g.native_list = nullptr;
  g.initialised = false;
  g.native_changed = false;
  g.received_len = 0;
  g.active_achievements = 0;
}

#ifndef _WIN32
// No named pipes here: nothing opens.
namespace {
// On this platform, open always fails, so ach_connect returns false.
bool no_open(const char*) { return false; }
int64_t no_waiting() { return -1; }
int64_t no_read(char*, uint32_t) { return -1; }
bool no_write(const char*, size_t) { return false; }
void no_close() {}
const AchTransport kNone = {no_open, no_waiting, no_read, no_write, no_close};
}  // namespace
const AchTransport* ach_default_transport() { return &kNone; }
#endif
