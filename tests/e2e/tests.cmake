# The program as shipped, run end to end on the bundled demo disc.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_demo
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_demo)
endif()
# A boot program that draws through display lists and checks video memory itself.
if(NOT HM_NATIVE)
  hm_guest_program(ge_list_check SOURCES ge_list_check.c ge_list_check_imports.S)
  set(ge_list_disc ${CMAKE_BINARY_DIR}/testdata/e2e/ge_list_check.iso)
  add_custom_command(OUTPUT ${ge_list_disc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata/e2e
    COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${ge_list_disc} --serial QXEZ-72940
            --file PSP_GAME/SYSDIR/BOOT.BIN=${HM_GUEST_OUT}/ge_list_check.prx
    DEPENDS ${HM_GUEST_OUT}/ge_list_check.prx ${HM_ROOT}/tests/tools/make_disc.py
    VERBATIM)
  add_custom_target(ge_list_disc ALL DEPENDS ${ge_list_disc})
  add_test(NAME win.e2e_ge_list
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ge_list_run.sh ${CMAKE_BINARY_DIR}/dist ${ge_list_disc}
            ${CMAKE_BINARY_DIR}/tests/e2e_ge_list)
endif()
# A disc with the sibling serial and a boot program of ours: the native replacement switches.
if(NOT HM_NATIVE)
  hm_guest_program(swaps_boot SOURCES swaps_boot.c swaps_boot_imports.S)
  set(swaps_disc ${CMAKE_BINARY_DIR}/testdata/e2e/swaps_boot.iso)
  add_custom_command(OUTPUT ${swaps_disc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata/e2e
    COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${swaps_disc} --serial QXEZ-38152
            --file PSP_GAME/SYSDIR/BOOT.BIN=${HM_GUEST_OUT}/swaps_boot.prx
    DEPENDS ${HM_GUEST_OUT}/swaps_boot.prx ${HM_ROOT}/tests/tools/make_disc.py
    VERBATIM)
  add_custom_target(swaps_disc ALL DEPENDS ${swaps_disc})
  add_test(NAME win.e2e_swaps
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/swaps_run.sh ${CMAKE_BINARY_DIR}/dist ${swaps_disc}
            ${CMAKE_BINARY_DIR}/tests/e2e_swaps)
endif()
