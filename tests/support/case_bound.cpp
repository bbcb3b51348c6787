// A bound of each test program's own on every test case: a case still running
// after HM_CASE_BOUND_S seconds (600 by default, well inside ctest's limit) is
// named and the program ends, so a fault that makes a case wait forever fails
// that case by name instead of leaving the whole program to ctest's timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: the watcher thread may still wait on it while the program ends.
struct Bound {
  std::mutex m;
  std::condition_variable changed;
  std::string running;  // "Suite.Case", empty between cases
  Clock::time_point deadline;
  std::chrono::seconds limit{600};
};

Bound& bound() {
  static Bound* b = new Bound;
  return *b;
}

void watch() {
  Bound& b = bound();
  std::unique_lock<std::mutex> lock(b.m);
  for (;;) {
    if (b.running.empty()) {
      b.changed.wait(lock);
    } else if (b.changed.wait_until(lock, b.deadline) == std::cv_status::timeout && !b.running.empty() &&
               Clock::now() >= b.deadline) {
      fprintf(stderr, "\n[case bound] %s still running after %lld s: the program ends here\n", b.running.c_str(),
              static_cast<long long>(b.limit.count()));
      fflush(stderr);
      fflush(stdout);
      std::_Exit(1);
    }
  }
}

class CaseBound : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& info) override {
    Bound& b = bound();
    std::lock_guard<std::mutex> lock(b.m);
    b.running = std::string(info.test_suite_name()) + "." + info.name();
    b.deadline = Clock::now() + b.limit;
    if (!started_) {
      started_ = true;
      std::thread(watch).detach();
    }
    b.changed.notify_one();
  }
  void OnTestEnd(const testing::TestInfo&) override {
    Bound& b = bound();
    std::lock_guard<std::mutex> lock(b.m);
    b.running.clear();
    b.changed.notify_one();
  }
  bool started_ = false;
};

[[maybe_unused]] const bool installed = [] {
  if (const char* s = getenv("HM_CASE_BOUND_S")) {
    const long v = strtol(s, nullptr, 10);
    if (v > 0) bound().limit = std::chrono::seconds(v);
  }
  testing::UnitTest::GetInstance()->listeners().Append(new CaseBound);
  return true;
}();

}  // namespace
