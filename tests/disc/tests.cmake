hm_test(test_disc_core PORTABLE SOURCES test_disc_core.cpp)
