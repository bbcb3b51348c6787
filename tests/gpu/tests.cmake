# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_gpu PORTABLE SOURCES test_gpu.cpp)
hm_test(test_d3d11_rules PORTABLE SOURCES test_d3d11_rules.cpp)
