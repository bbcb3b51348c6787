# The bundled demo disc (serial QXEZ-72940): a boot program that loads a second
# module, runs threads, reads a file and shows a scene. scripts/run.sh installs and runs it.
set(demo_dir ${CMAKE_BINARY_DIR}/demo)
hm_guest_program(demo_boot SOURCES ../demo/boot.c ../demo/scene.c ../demo/report.c ../demo/boot_imports.S)
hm_guest_program(demo_overlay SOURCES ../demo/overlay.c ../demo/overlay_imports.S)
add_custom_command(OUTPUT ${demo_dir}/demo.iso
  COMMAND ${CMAKE_COMMAND} -E make_directory ${demo_dir}
  COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${demo_dir}/demo.iso --serial QXEZ-72940
          --file PSP_GAME/SYSDIR/BOOT.BIN=${HM_GUEST_OUT}/demo_boot.prx
          --file PSP_GAME/USRDIR/OVERLAY.PRX=${HM_GUEST_OUT}/demo_overlay.prx
          --file PSP_GAME/USRDIR/HELLO.TXT=${HM_ROOT}/demo/hello.txt
  DEPENDS ${HM_GUEST_OUT}/demo_boot.prx ${HM_GUEST_OUT}/demo_overlay.prx ${HM_ROOT}/demo/hello.txt
          ${HM_ROOT}/tests/tools/make_disc.py
  VERBATIM)
add_custom_target(demo_disc ALL DEPENDS ${demo_dir}/demo.iso)
