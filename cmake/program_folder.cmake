# dist/ is the program folder exactly as a player receives it: the program, tcc\
# (the in-memory compiler and its run-time files), tools\ (the translator with its
# module tables and translator_version.txt) and include\ (the generated-code header).
include(${HM_ROOT}/cmake/nid_table.cmake)
add_custom_target(program_folder ALL
  COMMAND ${CMAKE_COMMAND} -DHM_ROOT=${HM_ROOT} -DHM_DEPS=${HM_DEPS} -DHM_DIST=${HM_DIST}
          -DHM_NID_TABLE=${HM_NID_TABLE}
          -P ${HM_ROOT}/cmake/assemble_program_folder.cmake
  COMMENT "Assembling the program folder"
  VERBATIM)
add_dependencies(program_folder HallowmereVantor nid_table)
