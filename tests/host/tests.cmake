# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_gfx_settings PORTABLE SOURCES test_gfx_settings.cpp)
hm_test(test_soft_present PORTABLE SOURCES test_soft_present.cpp)
hm_test(test_hotkeys PORTABLE SOURCES test_hotkeys.cpp)
hm_test(test_frame_stats PORTABLE SOURCES test_frame_stats.cpp)
hm_test(test_quit PORTABLE SOURCES test_quit.cpp)
