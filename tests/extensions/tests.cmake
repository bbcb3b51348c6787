# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_mods PORTABLE SOURCES test_mods.cpp)
hm_test(test_mod_files PORTABLE SOURCES test_mod_files.cpp)
