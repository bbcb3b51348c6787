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
# A serial made of path characters: two folders up from wherever it is pasted.
hm_disc_fixture(serial_path.iso --umd-data "\\..\\-..\\..|0000000000000000|0001|G"
                --text PSP_GAME/SYSDIR/BOOT.BIN=boot)

get_property(fixtures GLOBAL PROPERTY HM_DISC_FIXTURES)
add_custom_target(disc_fixtures DEPENDS ${fixtures})

# Images written byte by byte, for layouts and damage xorriso will not produce.
set(make_crafted ${CMAKE_CURRENT_LIST_DIR}/make_crafted_iso.py)
function(hm_crafted_disc case)
  add_custom_command(OUTPUT ${testdata}/crafted_${case}.iso
    COMMAND ${CMAKE_COMMAND} -E make_directory ${testdata}
    COMMAND python3 ${make_crafted} --case ${case} --out ${testdata}/crafted_${case}.iso
    DEPENDS ${make_crafted} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HM_CRAFTED_DISCS ${testdata}/crafted_${case}.iso)
endfunction()
foreach(case standard usrdir_only sharing reserved slash backslash colon drive_abs dotdot empty_name
             control_char less_than greater_than quote pipe question star zero_mid_sector length_33
             overrun_ident huge_dir file_past_end self_loop deep case_clash utf8_clash)
  hm_crafted_disc(${case})
endforeach()
get_property(crafted GLOBAL PROPERTY HM_CRAFTED_DISCS)
add_custom_target(crafted_discs DEPENDS ${crafted})

# The scripts' own set-up, once (in the Windows build's run).
if(NOT HM_NATIVE)
  add_test(NAME win.scripts_utf8_locale COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/utf8_locale_check.sh)
endif()

# Includes between the source folders run one way (once, in the native build's run).
if(HM_NATIVE)
  add_test(NAME native.include_layers COMMAND python3 -B ${CMAKE_CURRENT_LIST_DIR}/test_check_layers.py)
endif()

# How the test scripts take a program's end under Wine (in the Windows build's run).
if(NOT HM_NATIVE)
  add_test(NAME win.scripts_wine_ends COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_ends_check.sh)
endif()
