# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE bc7_encoder.cpp)
hm_sources(WINDOWS image_io_win.cpp)
hm_sources(WIN_LIBS windowscodecs ole32 oleaut32 uuid)
hm_sources(PORTABLE bc7_cache.cpp)
hm_sources(WINDOWS bc7_cache_win.cpp)
hm_sources(PORTABLE pctext.cpp)
hm_sources(PORTABLE hdfont.cpp)
