// Test support (Windows): standard error into a file while the object lives,
// readable at any time, for log lines that other threads write meanwhile.
#pragma once

#include <io.h>

#include <cstdio>
#include <string>

struct StderrCapture {
  int saved = -1;
  std::string path;
  explicit StderrCapture(std::string file = "stderr_capture.txt") : path(std::move(file)) {
    fflush(stderr);
    saved = _dup(2);
    FILE* f = fopen(path.c_str(), "wb");
    _dup2(_fileno(f), 2);
    fclose(f);
  }
  std::string text() {
    fflush(stderr);
    FILE* f = fopen(path.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
  }
  ~StderrCapture() {
    fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
};
