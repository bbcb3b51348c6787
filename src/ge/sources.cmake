# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE ge_functions.cpp)
hm_sources(PORTABLE ge_interp.cpp)
hm_sources(PORTABLE ge_lists.cpp)
hm_sources(PORTABLE ge_prim.cpp)
hm_sources(PORTABLE ge_state.cpp)
hm_sources(PORTABLE gpu_targets.cpp)
hm_sources(PORTABLE res_scale.cpp)
hm_sources(PORTABLE vertex_decode.cpp)
