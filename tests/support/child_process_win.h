// Test support: runs a test's helper program and collects what it prints, or
// starts one that runs beside the test.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

struct ChildResult {
  unsigned long exit_code = 0xFFFFFFFF;  // stays so when the program could not start
  std::string output;                    // standard output and error together, CR LF as LF
  bool started = false;
};

// Starts exe with the given argument text (the exe path is quoted in front) and
// waits for it; the environment is this process's own. A child whose process
// could not be created is started once more.
ChildResult run_child_process(const std::wstring& exe, const std::wstring& args);

// Starts exe with the given argument text (the exe path is quoted in front) and
// leaves it running, with this process's environment and console; handles are
// inherited when inherit_handles. A process that could not be created is
// created once more, with run_child_process's note. False, the last error being
// the second creation's, when neither try created it; else the caller closes
// pi's two handles.
bool create_process_with_retry(const std::wstring& exe, const std::wstring& args, bool inherit_handles,
                               PROCESS_INFORMATION& pi);

// Runs one test of this very program again in a child, with the given
// environment variables set there (for switches a process reads only once).
ChildResult run_test_in_child(const char* test_name,
                              std::initializer_list<std::pair<const char*, const char*>> environment);

// Runs between a failed creation and the one more try (of either function above),
// for the tests of that try.
extern void (*g_child_retry_hook)();
