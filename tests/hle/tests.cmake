hm_test(test_io_paths PORTABLE SOURCES test_io_paths.cpp)
hm_test(test_utility PORTABLE SOURCES test_utility.cpp)
hm_test(test_utility_auto PORTABLE SOURCES test_utility_auto.cpp)
