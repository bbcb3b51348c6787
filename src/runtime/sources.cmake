# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE coro.cpp)
hm_sources(PORTABLE dispatch.cpp)
hm_sources(PORTABLE fatal.cpp)
hm_sources(PORTABLE guest_memory.cpp)
hm_sources(PORTABLE hooks.cpp)
hm_sources(PORTABLE host_helpers.cpp)
hm_sources(PORTABLE service_stubs.cpp)
hm_sources(PORTABLE translator_driver.cpp)
hm_sources(WINDOWS command_line_win.cpp)
hm_sources(WINDOWS coro_win.cpp)
hm_sources(WINDOWS crash_win.cpp)
hm_sources(WINDOWS guest_memory_win.cpp)
hm_sources(WINDOWS host_helpers_win.cpp)
hm_sources(WINDOWS translator_driver_win.cpp)
hm_sources(
  PORTABLE
    fatal.cpp
    guest_memory.cpp
    host_helpers.cpp
    vfpu.cpp
  WINDOWS
    host_helpers_win.cpp
)
