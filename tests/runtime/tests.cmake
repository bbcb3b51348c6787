hm_test(test_host_helpers PORTABLE SOURCES test_host_helpers.cpp)
hm_test(test_translator_lines PORTABLE SOURCES test_translator_lines.cpp)
hm_test(test_host_helpers_win SOURCES test_host_helpers_win.cpp DEPENDS disc_fixtures)

# The translator driver starts tools\python\python.exe beside the program: the
# test puts a small stand-in there (no Windows Python exists here).
if(NOT HM_NATIVE)
  hm_test(test_translator_driver SOURCES test_translator_driver.cpp)
  add_executable(fake_translator ${CMAKE_CURRENT_LIST_DIR}/fake_translator.c)
  set_target_properties(fake_translator PROPERTIES OUTPUT_NAME python
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_translator_driver/tools/python)
  add_dependencies(test_translator_driver fake_translator)
endif()
hm_test(test_command_line SOURCES test_command_line.cpp)
hm_test(test_dispatch PORTABLE SOURCES test_dispatch.cpp)
hm_test(test_hooks PORTABLE SOURCES test_hooks.cpp)
hm_test(test_hook_switches PORTABLE SOURCES test_hook_switches.cpp
  ENV_VARIANTS HM_FPROF=1,9000000,9000000 WATCH_ADDR=zz WATCH_ADDR=0)
hm_test(test_coro_win SOURCES test_coro_win.cpp ../support/child_process_win.cpp DEPENDS runtime_child)
if(NOT HM_NATIVE)
  # The process the coroutine and crash tests start and watch end.
  add_executable(runtime_child ${CMAKE_CURRENT_LIST_DIR}/runtime_child.cpp)
  set_target_properties(runtime_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_coro_win)
  hm_target_flags(runtime_child)
  target_link_libraries(runtime_child PRIVATE hm_core)
endif()
hm_test(test_vfpu PORTABLE SOURCES test_vfpu.cpp)
hm_test(test_jit_core PORTABLE SOURCES test_jit_core.cpp)
hm_test(test_jit_win SOURCES test_jit_win.cpp ../support/child_process_win.cpp DEPENDS jit_child program_folder jit_guest_game)
if(NOT HM_NATIVE)
  # A module made by the translator from a small guest program, at two bases.
  hm_guest_program(jit_guest SOURCES jit_guest/probe.c jit_guest/imports.S)
  hm_guest_game(jit_game MODULES JITG:USRDIR/PROBE.PRX:08804000,08900000:jit_guest)
  add_custom_target(jit_guest_game DEPENDS ${HM_GUEST_OUT}/jit_game.translated)
  # One program start of the compiler tests; the test starts it once per start it checks.
  add_executable(jit_child ${CMAKE_CURRENT_LIST_DIR}/jit_child.cpp)
  set_target_properties(jit_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_jit_win)
  hm_target_flags(jit_child)
  target_link_libraries(jit_child PRIVATE hm_core)
endif()
hm_test(test_clock_log_locks PORTABLE SOURCES test_clock_log_locks.cpp)
hm_test(test_module_image PORTABLE SOURCES test_module_image.cpp)
hm_test(test_jit_math PORTABLE SOURCES test_jit_math.cpp)
hm_test(test_loader SOURCES test_loader.cpp ../support/guest_memory_fixture.cpp ../support/child_process_win.cpp
  DEPENDS loader_disc)
if(NOT HM_NATIVE)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/testdata/loader.iso
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/make_loader_disc.py ${CMAKE_BINARY_DIR}/testdata/loader.iso
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_loader_disc.py ${HM_ROOT}/tests/tools/make_disc.py VERBATIM)
  add_custom_target(loader_disc DEPENDS ${CMAKE_BINARY_DIR}/testdata/loader.iso)
endif()
hm_test(test_names PORTABLE SOURCES test_names.cpp)
