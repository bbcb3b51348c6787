# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE io_paths.cpp)
hm_sources(PORTABLE savedata_space.cpp)
hm_sources(PORTABLE utility.cpp)
hm_sources(WINDOWS io_dir_win.cpp)
hm_sources(WINDOWS io_win.cpp)
hm_sources(WINDOWS savedata_win.cpp)
