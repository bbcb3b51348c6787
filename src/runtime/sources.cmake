hm_sources(
  PORTABLE
    fatal.cpp
    guest_memory.cpp
    host_helpers.cpp
  WINDOWS
    host_helpers_win.cpp
)
