hm_test(test_host_helpers PORTABLE SOURCES test_host_helpers.cpp)
hm_test(test_host_helpers_win SOURCES test_host_helpers_win.cpp DEPENDS disc_fixtures)
hm_test(test_jit_math PORTABLE SOURCES test_jit_math.cpp)
