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
