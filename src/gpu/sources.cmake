# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE gpu.cpp)
hm_sources(PORTABLE d3d11/d3d11_rules.cpp)
hm_sources(WINDOWS d3d11/d3d11_device_win.cpp)
hm_sources(WINDOWS d3d11/d3d11_draw_win.cpp)
hm_sources(WINDOWS d3d11/d3d11_tex_win.cpp)
hm_sources(WIN_LIBS d3d11)
hm_sources(WIN_LIBS d3dcompiler)
hm_embed_text(${CMAKE_CURRENT_LIST_DIR}/gpu.hlsl gpu_hlsl.inc)
