# Disc images the tests read, made at build time by the synthetic-disc maker.
set(make_disc ${CMAKE_CURRENT_LIST_DIR}/make_disc.py)
set(testdata ${CMAKE_BINARY_DIR}/testdata)
function(hm_disc_fixture name)
  add_custom_command(OUTPUT ${testdata}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${testdata}
    COMMAND python3 ${make_disc} --out ${testdata}/${name} ${ARGN}
    DEPENDS ${make_disc} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HM_DISC_FIXTURES ${testdata}/${name})
endfunction()

hm_disc_fixture(serial.iso --serial QXEZ-72940 --text PSP_GAME/PARAM.SFO=param)
hm_disc_fixture(no_bar.iso --umd-data QXEZ-72940)

get_property(fixtures GLOBAL PROPERTY HM_DISC_FIXTURES)
add_custom_target(disc_fixtures DEPENDS ${fixtures})
