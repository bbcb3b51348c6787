// What a piece of code writes to standard error, for tests that check log lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline std::string capture_stderr(const std::function<void()>& body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// How many times what appears in text (a log line counted once per print).
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
