# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE duel_eng.cpp)
hm_sources(PORTABLE swap_calls.cpp)
hm_sources(PORTABLE swap_dispatch.cpp)
hm_sources(PORTABLE swap_enable.cpp)
hm_sources(PORTABLE swap_registry.cpp)
hm_sources(WINDOWS swap_enable_win.cpp)
