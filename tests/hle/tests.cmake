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
