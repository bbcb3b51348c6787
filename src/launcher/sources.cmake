# One file per line: parallel branches then merge without conflicts (see .gitattributes).
hm_sources(PORTABLE overlay_state.cpp)
hm_sources(PORTABLE overlay_scene.cpp)
hm_sources(PORTABLE overlay_panel.cpp)
hm_sources(PORTABLE msgbox_layout.cpp)
hm_sources(WINDOWS dark_kit_win.cpp)
hm_sources(WIN_LIBS gdiplus)
hm_sources(WIN_LIBS dwmapi)
hm_sources(WINDOWS overlay_cards_win.cpp)
