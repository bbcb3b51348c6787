# The disc the file tests read: a 5000-byte file whose byte p is '0' + p % 10,
# a short boot file, the duel background that stands in for missing ones and a
# movie file.
if(NOT HM_NATIVE)
  string(REPEAT "0123456789" 500 hle_big_text)
  set(hle_disc_iso ${CMAKE_BINARY_DIR}/testdata/hle_files.iso)
  add_custom_command(OUTPUT ${hle_disc_iso}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata
    COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${hle_disc_iso} --serial QXEZ-72940
            --text PSP_GAME/SYSDIR/BOOT.BIN=boot
            --text PSP_GAME/USRDIR/BIG.BIN=${hle_big_text}
            --text PSP_GAME/USRDIR/duel/bg/fmagic0000.ehp=BG0
            --text PSP_GAME/USRDIR/movie/intro.pmf=PSMF
    DEPENDS ${HM_ROOT}/tests/tools/make_disc.py VERBATIM)
  add_custom_target(hle_disc DEPENDS ${hle_disc_iso})
endif()
