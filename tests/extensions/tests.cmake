# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_achievements PORTABLE SOURCES test_achievements.cpp)
hm_test(test_ach_pipe_win SOURCES test_ach_pipe_win.cpp)
hm_test(test_cheats PORTABLE SOURCES test_cheats.cpp)
hm_test(test_cheats_ini PORTABLE SOURCES test_cheats_ini.cpp)
hm_test(test_mods PORTABLE SOURCES test_mods.cpp)
if(NOT HM_NATIVE)
  add_dependencies(test_mods loader_disc)  # the game-start cases read a real disc image
endif()
hm_test(test_mod_files PORTABLE LINK_TREE SOURCES test_mod_files.cpp)
hm_test(test_plugins PORTABLE SOURCES test_plugins.cpp)
if(NOT HM_NATIVE)
  # Test plug-ins, kept out of the test's own folder so that only a mod folder
  # (or the altered search path) can supply them and their helper DLL.
  set(plug_dir ${CMAKE_BINARY_DIR}/tests/test_plugins_win/dlls)
  add_library(plug_helper SHARED ${CMAKE_CURRENT_LIST_DIR}/test_plugin_helper.c)
  set_target_properties(plug_helper PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${plug_dir})
  set(test_plugins)
  foreach(variant 1 2 3 4 5 6 7 8)
    add_library(plug_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/test_plugin.c)
    target_include_directories(plug_${variant} PRIVATE ${HM_ROOT}/plugins/sdk)
    target_compile_definitions(plug_${variant} PRIVATE PLUG_VARIANT=${variant})
    set_target_properties(plug_${variant} PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${plug_dir})
    list(APPEND test_plugins plug_${variant})
  endforeach()
  target_link_libraries(plug_8 PRIVATE plug_helper)
  # A Linux symbolic link to a folder outside a mod, made where the test runs:
  # under Wine it shows as a reparse point.
  set(link_root ${CMAKE_BINARY_DIR}/tests/test_plugins_win/links)
  add_custom_target(plugin_links
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${link_root}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${link_root}/outside ${link_root}/mods/Linky/PSP_GAME/REAL
    COMMAND ${CMAKE_COMMAND} -E touch ${link_root}/outside/X.BIN ${link_root}/outside/x.h264
      ${link_root}/mods/Linky/PSP_GAME/REAL/A.BIN
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${link_root}/outside ${link_root}/mods/Linky/PSP_GAME/LINKED
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${link_root}/outside ${link_root}/mods/Linky/movie
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${link_root}/mods/Linky ${link_root}/mods/Linky/PSP_GAME/loop
    COMMAND ${CMAKE_COMMAND} -E make_directory ${link_root}/mods/LinkedPlugin
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${plug_dir}/plug_1.dll ${link_root}/mods/LinkedPlugin/plugin.dll
    VERBATIM)
endif()
hm_test(test_plugins_win SOURCES test_plugins_win.cpp DEPENDS ${test_plugins} plug_helper plugin_links BoosterBox)
hm_test(test_outside_names PORTABLE LINK_TREE SOURCES test_outside_names.cpp)
