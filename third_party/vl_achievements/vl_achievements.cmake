# The achievements client with what it builds on: cJSON and the rcheevos
# runtime, both compiled from the sources scripts/deps.sh keeps (Lua off).
set(rc_dir ${HM_DEPS}/rcheevos)
file(GLOB rc_runtime_sources ${rc_dir}/src/rcheevos/*.c)
add_library(hm_rcheevos STATIC ${rc_runtime_sources} ${rc_dir}/src/rc_compat.c ${rc_dir}/src/rc_util.c
  ${rc_dir}/src/rhash/md5.c)
target_compile_definitions(hm_rcheevos PUBLIC RC_DISABLE_LUA)
target_include_directories(hm_rcheevos SYSTEM PUBLIC ${rc_dir}/include)
if(NOT WIN32)
  target_link_libraries(hm_rcheevos PUBLIC m)
endif()

add_library(hm_cjson STATIC ${HM_DEPS}/cjson/cJSON.c)
target_include_directories(hm_cjson SYSTEM PUBLIC ${HM_DEPS}/cjson)

set(vl_sources ${CMAKE_CURRENT_LIST_DIR}/vl_achievements.cpp)
if(NOT HM_NATIVE)
  list(APPEND vl_sources ${CMAKE_CURRENT_LIST_DIR}/vl_achievements_win.cpp)
endif()
add_library(vl_achievements STATIC ${vl_sources})
hm_target_flags(vl_achievements)
target_include_directories(vl_achievements PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vl_achievements PUBLIC hm_rcheevos hm_cjson)
