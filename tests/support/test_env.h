// Sets (or, with nullptr, removes) an environment variable for the switches a
// test drives, in both builds.
#pragma once

#include <cstdlib>

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}
