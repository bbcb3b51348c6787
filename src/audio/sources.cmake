# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE audio_out.cpp)
hm_sources(PORTABLE channels.cpp)
hm_sources(PORTABLE mixer.cpp)
hm_sources(PORTABLE sas.cpp)
hm_sources(PORTABLE stretch.cpp)
hm_sources(WINDOWS audio_out_win.cpp)
hm_sources(WIN_LIBS ole32)
hm_sources(WIN_LIBS winmm)
