hm_test(test_font_core PORTABLE SOURCES test_font_core.cpp)
hm_test(test_small_services PORTABLE SOURCES test_small_services.cpp)
hm_test(test_font_gdi SOURCES test_font_gdi.cpp)
