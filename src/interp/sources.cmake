# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE interp_rec.cpp)
hm_sources(PORTABLE interp_pair.cpp)
hm_sources(PORTABLE interp_verts.cpp)
hm_sources(PORTABLE interp_draw.cpp)
hm_sources(PORTABLE interp_driver.cpp)
