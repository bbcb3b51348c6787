# The bundled demo disc (serial QXEZ-72940): a boot program that loads a second
# module, runs threads, reads a file and shows a scene. scripts/run.sh installs and runs it.
hm_guest_program(demo_boot SOURCES boot.c scene.c report.c boot_imports.S)
hm_guest_program(demo_overlay SOURCES overlay.c overlay_imports.S)
# A target here gives the programs their build rule in both builds (the native guest tests run them too).
add_custom_target(demo_programs DEPENDS ${HM_GUEST_OUT}/demo_boot.prx ${HM_GUEST_OUT}/demo_overlay.prx)
if(HM_NATIVE)
  return()
endif()
set(demo_dir ${CMAKE_BINARY_DIR}/demo)
add_custom_command(OUTPUT ${demo_dir}/demo.iso
  COMMAND ${CMAKE_COMMAND} -E make_directory ${demo_dir}
  COMMAND python3 ${HM_ROOT}/demo/title_menu.py ${demo_dir}/title_menu_e.ehp
  COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${demo_dir}/demo.iso --serial QXEZ-72940
          --file PSP_GAME/SYSDIR/BOOT.BIN=${HM_GUEST_OUT}/demo_boot.prx
          --file PSP_GAME/USRDIR/OVERLAY.PRX=${HM_GUEST_OUT}/demo_overlay.prx
          --file PSP_GAME/USRDIR/HELLO.TXT=${HM_ROOT}/demo/hello.txt
          --file PSP_GAME/USRDIR/title_menu/title_menu_e.ehp=${demo_dir}/title_menu_e.ehp
  DEPENDS ${HM_GUEST_OUT}/demo_boot.prx ${HM_GUEST_OUT}/demo_overlay.prx ${HM_ROOT}/demo/hello.txt
          ${HM_ROOT}/demo/title_menu.py
          ${HM_ROOT}/tests/tools/make_disc.py
  VERBATIM)
add_custom_target(demo_disc ALL DEPENDS ${demo_dir}/demo.iso)
