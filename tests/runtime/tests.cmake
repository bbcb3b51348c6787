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
hm_test(test_coro_win SOURCES test_coro_win.cpp DEPENDS runtime_child)
if(NOT HM_NATIVE)
  # The process the coroutine and crash tests start and watch end.
  add_executable(runtime_child ${CMAKE_CURRENT_LIST_DIR}/runtime_child.cpp)
  set_target_properties(runtime_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_coro_win)
  hm_target_flags(runtime_child)
  target_link_libraries(runtime_child PRIVATE hm_core)
endif()
hm_test(test_vfpu PORTABLE SOURCES test_vfpu.cpp)
hm_test(test_module_image PORTABLE SOURCES test_module_image.cpp)
hm_test(test_jit_math PORTABLE SOURCES test_jit_math.cpp)
