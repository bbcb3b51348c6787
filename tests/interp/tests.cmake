# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_interp_rec PORTABLE SOURCES test_interp_rec.cpp)
hm_test(test_interp_pair PORTABLE SOURCES test_interp_pair.cpp)
hm_test(test_interp_driver PORTABLE SOURCES test_interp_driver.cpp)
hm_test(test_interp_d3d11_win DISPLAY SOURCES test_interp_d3d11_win.cpp)
