# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE disc_index.cpp)
hm_sources(PORTABLE install_plan.cpp)
hm_sources(PORTABLE iso9660.cpp)
hm_sources(WINDOWS disc_win.cpp)
hm_sources(WINDOWS discfs_win.cpp)
hm_sources(WINDOWS host_path_win.cpp)
hm_sources(WINDOWS install_mode_win.cpp)
hm_sources(WINDOWS installer_win.cpp)
