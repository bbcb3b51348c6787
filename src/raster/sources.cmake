# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE band_pool.cpp)
hm_sources(PORTABLE band_wait_native.cpp)
hm_sources(PORTABLE raster_batch.cpp)
hm_sources(PORTABLE raster_generic.cpp)
hm_sources(PORTABLE raster_spans.cpp)
hm_sources(PORTABLE raster_state.cpp)
hm_sources(WINDOWS band_wait_win.cpp)
hm_sources(WIN_LIBS synchronization)
