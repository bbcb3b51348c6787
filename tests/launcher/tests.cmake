# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_overlay_state PORTABLE SOURCES test_overlay_state.cpp)
hm_test(test_overlay_scene PORTABLE SOURCES test_overlay_scene.cpp)
hm_test(test_overlay_panel PORTABLE SOURCES test_overlay_panel.cpp)
hm_test(test_msgbox_layout PORTABLE SOURCES test_msgbox_layout.cpp)
if(NOT HM_NATIVE)
  # Answers the program's message boxes with Escape in scripted runs.
  add_executable(box_escape ${HM_ROOT}/tests/support/box_escape.cpp)
  set_target_properties(box_escape PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  hm_target_flags(box_escape)
  target_include_directories(box_escape PRIVATE ${HM_ROOT}/tests)
  target_link_options(box_escape PRIVATE -municode)
endif()
hm_test(test_dark_box_win DISPLAY SOURCES test_dark_box_win.cpp)
if(NOT HM_NATIVE)
  # The same boxes again on a 144 DPI screen, in a Wine prefix of the test's own.
  add_test(NAME win.test_dark_box_win.dpi144
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/dpi_prefix_run.sh 144 $<TARGET_FILE:test_dark_box_win> --gtest_brief=1
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_dark_box_win)
  set_tests_properties(win.test_dark_box_win.dpi144 PROPERTIES LABELS display)
endif()
if(NOT HM_NATIVE)
  # Message boxes take the foreground: runs that show them take turns.
  set_tests_properties(win.test_dark_box_win win.test_dark_box_win.dpi144 win.e2e_startup win.e2e_demo
                       PROPERTIES RESOURCE_LOCK foreground)
endif()
# The cards drawn with GDI+ under Wine: placement, shadows, pips; PNGs to look at.
hm_test(test_overlay_cards_win DISPLAY SOURCES test_overlay_cards_win.cpp)
hm_test(test_launcher_model PORTABLE SOURCES test_launcher_model.cpp)
hm_test(test_update_check PORTABLE SOURCES test_update_check.cpp)
if(NOT HM_NATIVE)
  # The launcher window, on a screen and in a Wine prefix of its own (see the script).
  add_executable(test_launcher_win ${CMAKE_CURRENT_LIST_DIR}/test_launcher_win.cpp ${HM_ROOT}/tests/support/case_bound.cpp)
  set_target_properties(test_launcher_win PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_launcher_win)
  hm_target_flags(test_launcher_win)
  target_include_directories(test_launcher_win PRIVATE ${HM_ROOT}/tests)
  target_link_libraries(test_launcher_win PRIVATE hm_core GTest::gtest)
  add_dependencies(test_launcher_win demo_disc)  # the installation test copies the demo disc image
  add_executable(root_ca_add ${HM_ROOT}/tests/support/root_ca_add.cpp)
  set_target_properties(root_ca_add PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  hm_target_flags(root_ca_add)
  target_link_options(root_ca_add PRIVATE -municode)
  target_link_libraries(root_ca_add PRIVATE crypt32)
  add_test(NAME win.launcher_window
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/launcher_win_run.sh ${CMAKE_BINARY_DIR}/tests/test_launcher_win/test_launcher_win.exe
            ${CMAKE_BINARY_DIR}/tools/root_ca_add.exe ${CMAKE_BINARY_DIR}/tests/launcher_window)
  set_tests_properties(win.launcher_window PROPERTIES LABELS display)
endif()
