# The translator's NID -> name table, generated from the system function names
# found in src/ (so it grows as system functions are added) plus an extra list.
include_guard(GLOBAL)
set(HM_NID_TABLE ${CMAKE_BINARY_DIR}/generated/translator/nid_names.tsv)
file(GLOB_RECURSE hm_nid_sources CONFIGURE_DEPENDS ${HM_ROOT}/src/*.cpp ${HM_ROOT}/src/*.h ${HM_ROOT}/src/*.c)
add_custom_command(OUTPUT ${HM_NID_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/translator
  COMMAND python3 ${HM_ROOT}/tools/nid_table/make_nid_table.py ${HM_ROOT}/src
          ${HM_ROOT}/tools/nid_table/extra_names.txt ${HM_NID_TABLE}
  DEPENDS ${hm_nid_sources} ${HM_ROOT}/tools/nid_table/make_nid_table.py ${HM_ROOT}/tools/nid_table/extra_names.txt
  VERBATIM)
add_custom_target(nid_table DEPENDS ${HM_NID_TABLE})
