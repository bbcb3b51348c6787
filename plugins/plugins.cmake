# The sample plug-in, built the way a modder builds one: a plain C DLL against
# the public header, named plugin.dll (build/plugins/BoosterBox/plugin.dll).
if(HM_NATIVE)
  return()
endif()
add_library(BoosterBox SHARED ${HM_ROOT}/plugins/src/BoosterBox/boosterbox.c)
target_include_directories(BoosterBox PRIVATE ${HM_ROOT}/plugins/sdk)
target_compile_options(BoosterBox PRIVATE -Wall -Wextra -Werror)
set_target_properties(BoosterBox PROPERTIES OUTPUT_NAME plugin PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins/BoosterBox)
