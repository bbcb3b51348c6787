# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_mixer PORTABLE SOURCES test_mixer.cpp)
