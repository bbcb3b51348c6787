hm_sources(
  PORTABLE
    fatal.cpp
    host_helpers.cpp
  WINDOWS
    host_helpers_win.cpp
)
