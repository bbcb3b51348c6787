# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE font.cpp)
hm_sources(PORTABLE misc.cpp)
hm_sources(PORTABLE stubs.cpp)
hm_sources(WINDOWS font_win.cpp)
hm_sources(WIN_LIBS gdi32)
