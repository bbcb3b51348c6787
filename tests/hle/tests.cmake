hm_test(test_io_paths PORTABLE SOURCES test_io_paths.cpp)
hm_test(test_utility PORTABLE SOURCES test_utility.cpp)
hm_test(test_utility_auto PORTABLE SOURCES test_utility_auto.cpp)
if(NOT HM_NATIVE)
  # Linux symbolic links inside a memory stick, made where the test runs: under
  # Wine they are what a link or junction in a downloaded save looks like. The
  # test writes the files they lead to itself.
  set(ms0_links ${CMAKE_BINARY_DIR}/tests/test_io_win/links)
  add_custom_target(ms0_links
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ms0_links}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ms0_links}/outside/dir ${ms0_links}/ms0/PSP/SAVEDATA/GAMEFILESLOT
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ms0_links}/outside/secret.bin ${ms0_links}/ms0/linked.bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ms0_links}/outside/dir ${ms0_links}/ms0/linkdir
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ms0_links}/outside/made.bin ${ms0_links}/ms0/dangling.bin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ms0_links}/outside/dir ${ms0_links}/ms0/PSP/SAVEDATA/GAMELINKSLOT
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ms0_links}/outside/secret.bin
      ${ms0_links}/ms0/PSP/SAVEDATA/GAMEFILESLOT/DATA.BIN
    VERBATIM)
endif()
hm_test(test_io_win SOURCES test_io_win.cpp DEPENDS hle_disc ms0_links)
include(${CMAKE_CURRENT_LIST_DIR}/hle_disc.cmake)
hm_test(test_savedata_win SOURCES test_savedata_win.cpp)
hm_test(test_font_core PORTABLE SOURCES test_font_core.cpp)
hm_test(test_small_services PORTABLE SOURCES test_small_services.cpp)
hm_test(test_font_gdi SOURCES test_font_gdi.cpp)
# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_kernel_objects PORTABLE SOURCES test_kernel_objects.cpp)
hm_test(test_kernel_threads SOURCES test_kernel_threads.cpp)
hm_test(test_kernel_waits SOURCES test_kernel_waits.cpp)
hm_test(test_savestate SOURCES test_savestate.cpp)
if(NOT HM_NATIVE)
  # Wine checks its heap on every call here: restored stacks must leave no stale frame that frees twice.
  set_tests_properties(win.test_savestate PROPERTIES ENVIRONMENT "WINEDEBUG=warn+heap" FAIL_REGULAR_EXPRESSION "err:heap|warn:heap")
endif()
