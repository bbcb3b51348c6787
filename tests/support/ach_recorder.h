// Test support: a companion launcher in memory. The achievements client writes
// its lines into it and reads what the test queued; failures can be switched on.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "support/test_env.h"
#include "vl_achievements.h"

struct AchRecorder {
  static inline bool opened = false, refuse_open = false, fail_write = false, fail_waiting = false;
  static inline std::string session;  // what open was given
  static inline std::string sent;     // every byte the client wrote
  static inline std::string queued;   // bytes waiting for the client to read
  static inline std::vector<uint32_t> read_sizes;

  static bool open(const char* s) {
    session = s;
    opened = !refuse_open;
    return opened;
  }
  static int64_t waiting() { return fail_waiting ? -1 : int64_t(queued.size()); }
  static int64_t read(char* buffer, uint32_t size) {
    read_sizes.push_back(size);
    const size_t n = std::min<size_t>(size, queued.size());
    memcpy(buffer, queued.data(), n);
    queued.erase(0, n);
    return int64_t(n);
  }
  static bool write(const char* data, size_t size) {
    if (fail_write) return false;
    sent.append(data, size);
    return true;
  }
  static void close() { opened = false; }

  // The lines written so far (without their line feeds), then forgets them.
  static std::vector<std::string> take_lines() {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t lf; (lf = sent.find('\n', at)) != std::string::npos; at = lf + 1) out.push_back(sent.substr(at, lf - at));
    sent.erase(0, at);
    return out;
  }
};

inline const AchTransport kAchRecorder = {AchRecorder::open, AchRecorder::waiting, AchRecorder::read,
                                          AchRecorder::write, AchRecorder::close};

// A fresh client on the recorder, not yet connected; VL_SESSION as given.
inline void ach_recorder_reset(const char* session = "test-session") {
  ach_shutdown();
  ach_set_transport(&kAchRecorder);
  AchRecorder::opened = AchRecorder::refuse_open = AchRecorder::fail_write = AchRecorder::fail_waiting = false;
  AchRecorder::session.clear();
  AchRecorder::sent.clear();
  AchRecorder::queued.clear();
  AchRecorder::read_sizes.clear();
  set_env("VL_SESSION", session);
}
