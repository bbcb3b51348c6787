# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE gpu.cpp)
