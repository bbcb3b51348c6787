# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_gpu PORTABLE SOURCES test_gpu.cpp)
hm_test(test_d3d11_rules PORTABLE SOURCES test_d3d11_rules.cpp)
hm_test(test_d3d11_win DISPLAY SOURCES test_d3d11_win.cpp ../support/child_process_win.cpp DEPENDS d3d_child)
if(NOT HM_NATIVE)
  # In a folder of its own: the diag.txt its tests write there reaches no other program.
  add_executable(d3d_child ${CMAKE_CURRENT_LIST_DIR}/d3d_child.cpp)
  set_target_properties(d3d_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_d3d11_win/child)
  hm_target_flags(d3d_child)
  target_include_directories(d3d_child PRIVATE ${HM_ROOT}/tests)
  target_link_libraries(d3d_child PRIVATE hm_core)
endif()
hm_test(test_vk_rules PORTABLE SOURCES test_vk_rules.cpp)
hm_test(test_vk_win DISPLAY SOURCES test_vk_win.cpp ../support/child_process_win.cpp)
if(NOT HM_NATIVE)
  # The host's validation layer reaches lavapipe through Wine; any report fails the run.
  set_tests_properties(win.test_vk_win PROPERTIES ENVIRONMENT VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
                       FAIL_REGULAR_EXPRESSION "Validation Error")
endif()
