/*
 * Runs the file control channel's commands for the frame loop. ctl_poll is called once per frame
 * step: it counts down the frames an earlier command still owes, answers that command's id, then
 * keeps reading and deleting cmd.txt until a command asks to run frames or quit. Between looks it
 * calls g_ctl_idle. ctl_run_command splits off the id and the word and dispatches. Commands that
 * only set state or read memory reply at once, while step, shot, save and load store their id and
 * a frame count so that ctl_poll replies later. All state sits in one Channel, filled from HM_CTL
 * on first use or by ctl_reset.
 */
#include "host/ctl_channel.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "hle/savestate.h"
#include "host/picture.h"
#include "runtime/guest_memory.h"

namespace {

// take_command reads at most this many bytes in one fread, so a longer command file runs cut to
// its first 4095 bytes.
constexpr size_t kCmdMax = 4095;
// next_token cuts longer tokens to these lengths and skips the rest of the token, so the rest
// never reaches the arguments.
constexpr size_t kIdMax = 63, kWordMax = 31;
// A peek reply holds at most twice this many hex digits (131072).
constexpr u64 kPeekMax = 65536;
// Matches the %8191s width in poke, so hex[8192] holds the digits plus the terminator.
constexpr size_t kPokeHexMax = 8191;
constexpr size_t kShotPathMax = 511;

struct Channel {
  bool read = false;
  std::string dir;
  bool on = false;
  std::string pending_id;
  // Set by save and load: the delayed reply then carries last_state_status().
  bool reply_status = false;
  // Frames still owed before the pending reply; ctl_poll takes one off per call.
  int64_t steps = 0;
  std::string shot_path;
  bool shot = false;
  u32 held = 0;
  // x in the low byte and y in the high byte; 0x8080 is both at 128, the same as analog's default
  // when arguments are missing.
  u32 analog = 0x8080;
  // A command file that could not be deleted (a driver still holds it): it
  // is never run again; a file with other text is a new command.
  bool stuck = false;
  std::string stuck_text;
};
Channel g_ctl;

void idle_sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

// Reads HM_CTL once; ctl_reset sets read, so the environment is not looked at afterwards.
void load_dir() {
  if (g_ctl.read) return;
  g_ctl.read = true;
  const char* v = getenv("HM_CTL");
  if (v && *v) {
    g_ctl.dir = v;
    g_ctl.on = true;
  }
}

std::string path_of(const char* name) { return g_ctl.dir + "/" + name; }

// The reply is written under a temporary name and then renamed, so a driver reading resp.txt never
// sees a half-written file. A reply that cannot be opened or renamed is dropped without a message.
void write_reply(const std::string& text) {
  const std::string tmp = path_of("resp.tmp");
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  std::error_code ec;
  std::filesystem::rename(tmp, path_of("resp.txt"), ec);
}

// The command file's text, deleted once read; false while there is none.
bool take_command(std::string* text) {
  const std::string path = path_of("cmd.txt");
  FILE* f = fopen(path.c_str(), "rb");
  // With no file present the stuck mark is cleared, so a later file with the same text runs again.
  if (!f) {
    g_ctl.stuck = false;
    return false;
  }
  static char buf[kCmdMax];  // off the guest stack the frame step may run on
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  text->assign(buf, n);
  if (g_ctl.stuck && *text == g_ctl.stuck_text) return false;
  // When the file cannot be removed, the command still runs this once.
  g_ctl.stuck = remove(path.c_str()) != 0;
  if (g_ctl.stuck) {
    g_ctl.stuck_text = *text;
    fprintf(stderr, "[ctl] cmd.txt nao pode ser apagado: executado uma vez, aguardando um novo comando\n");
  }
  return true;
}

// Splits off the next whitespace-separated token of at most max characters.
bool next_token(const std::string& text, size_t* pos, size_t max, std::string* out) {
  // For "7 step 3": id "7" ends at 1, word "step" ends at 6, and the args are " 3".
  size_t p = text.find_first_not_of(" \t\r\n\f\v", *pos);
  if (p == std::string::npos) return false;
  size_t e = text.find_first_of(" \t\r\n\f\v", p);
  if (e == std::string::npos) e = text.size();
  *out = text.substr(p, std::min(e - p, max));
  *pos = e;
  return true;
}

// Two lower-case digits per byte, high nibble first: 0xA5 gives "a5".
std::string hex_bytes(const u8* p, u64 n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (u64 i = 0; i < n; i++) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// ctl_poll replies on its count-th call after this one. With count 2, the first call drops steps
// to 1 and returns; the second drops it to 0 and replies.
void run_frames(const std::string& id, int64_t count, bool with_status) {
  g_ctl.pending_id = id;
  g_ctl.steps = count;
  g_ctl.reply_status = with_status;
}

CtlNext peek(const std::string& id, const std::string& args, u64 frame) {
  unsigned long addr = 0, len = 0;
  // ADDR is hexadecimal and LEN decimal.
  if (sscanf(args.c_str(), "%lx %lu", &addr, &len) != 2 || len > kPeekMax) {
    ctl_reply_error(id.c_str(), "uso: peek ADDR LEN");
    return CtlNext::wait;
  }
  if (!guest_range_committed((u32)addr, len)) {
    ctl_reply_error(id.c_str(), "fora da memoria do jogo");
    return CtlNext::wait;
  }
  // With LEN 0 the null pointer is never read: hex_bytes runs its loop zero times and the reply
  // has no result.
  ctl_reply_ok(id.c_str(), frame, hex_bytes(len ? guest_ptr((u32)addr) : nullptr, len).c_str());
  return CtlNext::wait;
}

CtlNext poke(const std::string& id, const std::string& args, u64 frame) {
  unsigned long addr = 0;
  static char hex[kPokeHexMax + 1];  // off the guest stack the frame step may run on
  if (sscanf(args.c_str(), "%lx %8191s", &addr, hex) != 2) {
    ctl_reply_error(id.c_str(), "uso: poke ADDR HEX");
    return CtlNext::wait;
  }
  const size_t digits = strlen(hex);
  // A stray character or half a byte: nothing is written.
  if (digits % 2 != 0 || strspn(hex, "0123456789abcdefABCDEF") != digits) {
    ctl_reply_error(id.c_str(), "HEX precisa de pares de digitos hexadecimais");
    return CtlNext::wait;
  }
  const size_t count = digits / 2;
  if (!guest_range_committed((u32)addr, count)) {
    ctl_reply_error(id.c_str(), "fora da memoria do jogo");
    return CtlNext::wait;
  }
  u8* dst = guest_ptr((u32)addr);
  for (size_t i = 0; i < count; i++) {
    // Each pair is converted on its own: "A5" writes 0xA5.
    const char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    dst[i] = (u8)strtoul(pair, nullptr, 16);
  }
  ctl_reply_ok(id.c_str(), frame, "");
  return CtlNext::wait;
}

CtlNext analog(const std::string& id, const std::string& args, u64 frame) {
  unsigned x = 128, y = 128;
  // Missing numbers stay 128. Only the low byte of each value is kept: x 200, y 50 gives 0x32C8,
  // and 300 becomes 44.
  sscanf(args.c_str(), "%u %u", &x, &y);
  g_ctl.analog = ((y & 0xFF) << 8) | (x & 0xFF);
  ctl_reply_ok(id.c_str(), frame, "");
  return CtlNext::wait;
}

CtlNext shot(const std::string& id, const std::string& args, u64 frame) {
  // The path is the rest of the text, with leading spaces and trailing newlines, returns and
  // spaces removed. An empty path still arms the shot.
  size_t b = args.find_first_not_of(' ');
  std::string path = b == std::string::npos ? std::string() : args.substr(b);
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' ')) path.pop_back();
  if (path.size() > kShotPathMax) path.resize(kShotPathMax);
  g_ctl.shot_path = path;
  g_ctl.shot = true;
  run_frames(id, 1, false);
  // One frame runs. ctl_poll clears shot at its next call, so ctl_shot_path returns the path only
  // during that one step.
  return CtlNext::run;
}

CtlNext save_or_load(const std::string& id, const std::string& args, bool load) {
  // A non-number parses as 0 and is rejected; slots 1..4 map to 0..3.
  int slot = atoi(args.c_str());
  if (slot < 1 || slot > 4) {
    ctl_reply_error(id.c_str(), "uso: save|load 1..4");
    return CtlNext::wait;
  }
  request_state((uint32_t)slot - 1, load ? 1 : 0);
  run_frames(id, 2, true);
  return CtlNext::run;
}

}  // namespace

// Tests replace this to avoid the 2 ms sleep.
void (*g_ctl_idle)() = idle_sleep;

const char* ctl_dir() {
  load_dir();
  return g_ctl.on ? g_ctl.dir.c_str() : nullptr;
}

bool ctl_active() { return ctl_dir() != nullptr; }
u32 ctl_held_buttons() { return g_ctl.held; }
u32 ctl_analog_value() { return g_ctl.analog; }
const char* ctl_shot_path() { return g_ctl.shot ? g_ctl.shot_path.c_str() : nullptr; }

void ctl_reply_ok(const char* id, u64 frame, const char* result) {
  char head[128];
  // The id is at most 63 characters, so the head fits; for example "7 ok 120 ff00".
  snprintf(head, sizeof head, "%s ok %llu", id, (unsigned long long)frame);
  std::string text = head;
  if (result && *result) text += std::string(" ") + result;
  write_reply(text);
}

void ctl_reply_error(const char* id, const char* message) { write_reply(std::string(id) + " erro " + message); }

CtlNext ctl_run_command(const std::string& text, u64 frame) {
  size_t pos = 0;
  std::string id, word;
  // Text with fewer than two tokens writes no reply.
  if (!next_token(text, &pos, kIdMax, &id) || !next_token(text, &pos, kWordMax, &word)) return CtlNext::ignored;
  const std::string args = text.substr(pos);
  if (word == "ping") {
    ctl_reply_ok(id.c_str(), frame, "");
  } else if (word == "quit") {
    ctl_reply_ok(id.c_str(), frame, "");
    return CtlNext::quit;
  } else if (word == "nodraw") {
    ctl_nodraw = atoi(args.c_str()) != 0;
    ctl_reply_ok(id.c_str(), frame, "");
  } else if (word == "texdump") {
    ctl_texdump_pending = true;
    fprintf(stderr, "[ctl] texdump armado no quadro %llu\n", (unsigned long long)frame);
    ctl_reply_ok(id.c_str(), frame, "");
  } else if (word == "analog") {
    return analog(id, args, frame);
  } else if (word == "hold") {
    g_ctl.held = (u32)strtoul(args.c_str(), nullptr, 16);
    ctl_reply_ok(id.c_str(), frame, "");
  } else if (word == "step") {
    long long n = atoll(args.c_str());
    // A count below 1, or one that does not parse, runs one frame.
    run_frames(id, n < 1 ? 1 : n, false);
    return CtlNext::run;
  } else if (word == "shot") {
    return shot(id, args, frame);
  } else if (word == "save" || word == "load") {
    return save_or_load(id, args, word == "load");
  } else if (word == "peek") {
    return peek(id, args, frame);
  } else if (word == "poke") {
    return poke(id, args, frame);
  } else {
    ctl_reply_error(id.c_str(), "comando desconhecido");
  }
  return CtlNext::wait;
}

bool ctl_poll(u64 frame) {
  if (!ctl_active()) return false;
  g_ctl.shot = false;
  // While frames are owed, the step returns without looking for commands.
  if (g_ctl.steps > 0 && --g_ctl.steps > 0) return false;
  if (!g_ctl.pending_id.empty()) {
    ctl_reply_ok(g_ctl.pending_id.c_str(), frame, g_ctl.reply_status ? last_state_status().c_str() : "");
    g_ctl.reply_status = false;
    g_ctl.pending_id.clear();
  }
  static std::string text;  // off the guest stack the frame step may run on
  // This loop holds the frame step until a command returns run or quit; wait and ignored keep it
  // polling.
  for (;;) {
    if (!take_command(&text)) {
      g_ctl_idle();
      continue;
    }
    switch (ctl_run_command(text, frame)) {
      case CtlNext::run:
        return false;
      case CtlNext::quit:
        return true;
      default:
        break;
    }
  }
}

void ctl_reset(const char* dir) {
  // Also clears the held buttons, the analog value, any pending reply and the stuck mark.
  g_ctl = Channel{};
  g_ctl.read = true;
  if (dir && *dir) {
    g_ctl.dir = dir;
    g_ctl.on = true;
  }
}
