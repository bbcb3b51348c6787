# The program as shipped, run end to end on the bundled demo disc.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_demo
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_demo)
endif()

# Start-up against crafted serials and a stand-in translator.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_startup
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/startup_run.sh ${CMAKE_BINARY_DIR}/dist
            ${CMAKE_BINARY_DIR}/tests/test_translator_driver/tools/python/python.exe ${CMAKE_BINARY_DIR}/tests/e2e_startup)
endif()

# hm_e2e_boot_disc(test PROGRAM guest-program SERIAL serial SCRIPT script.sh
# [MODULES USRDIR/NAME.PRX=guest-program ...] [FILES USRDIR/NAME=host-file ...]):
# a disc whose SYSDIR/BOOT.BIN is one of our guest programs (and further modules
# and files under PSP_GAME/), and the test that runs the script with the program
# folder, the disc and a work folder.
function(hm_e2e_boot_disc test)
  cmake_parse_arguments(A "" "PROGRAM;SERIAL;SCRIPT" "MODULES;FILES" ${ARGN})
  set(disc ${CMAKE_BINARY_DIR}/testdata/e2e/${A_PROGRAM}.iso)
  set(module_args)
  set(module_deps)
  foreach(m ${A_MODULES})
    string(REPLACE "=" ";" parts ${m})
    list(GET parts 0 path)
    list(GET parts 1 program)
    list(APPEND module_args --file PSP_GAME/${path}=${HM_GUEST_OUT}/${program}.prx)
    list(APPEND module_deps ${HM_GUEST_OUT}/${program}.prx)
  endforeach()
  foreach(f ${A_FILES})
    string(REPLACE "=" ";" parts ${f})
    list(GET parts 0 path)
    list(GET parts 1 host)
    list(APPEND module_args --file PSP_GAME/${path}=${host})
    list(APPEND module_deps ${host})
  endforeach()
  add_custom_command(OUTPUT ${disc}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata/e2e
    COMMAND python3 ${HM_ROOT}/tests/tools/make_disc.py --out ${disc} --serial ${A_SERIAL}
            --file PSP_GAME/SYSDIR/BOOT.BIN=${HM_GUEST_OUT}/${A_PROGRAM}.prx ${module_args}
    DEPENDS ${HM_GUEST_OUT}/${A_PROGRAM}.prx ${module_deps} ${HM_ROOT}/tests/tools/make_disc.py
    VERBATIM)
  add_custom_target(${test}_disc ALL DEPENDS ${disc})
  add_test(NAME win.e2e_${test}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/${A_SCRIPT} ${CMAKE_BINARY_DIR}/dist ${disc}
            ${CMAKE_BINARY_DIR}/tests/e2e_${test})
endfunction()

if(NOT HM_NATIVE)
  # A boot program that draws through display lists and checks video memory itself.
  hm_guest_program(ge_list_check SOURCES ge_list_check.c ge_list_check_imports.S)
  hm_e2e_boot_disc(ge_list PROGRAM ge_list_check SERIAL QXEZ-72940 SCRIPT ge_list_run.sh)
  # A boot program that writes to a file and faults: the crash must not lose the lines.
  hm_guest_program(crash_flush SOURCES crash_flush.c crash_flush_imports.S)
  hm_e2e_boot_disc(crash_flush PROGRAM crash_flush SERIAL QXEZ-72940 SCRIPT crash_flush_run.sh)
  # The sibling serial, a boot program of ours and modules named libfield, libtitle and libstory: the native
  # replacement switches, and the field, title and story replacements bound in the shipped program.
  hm_guest_program(swaps_boot SOURCES swaps_boot.c swaps_boot_imports.S)
  hm_guest_program(swaps_field_module SOURCES swaps_field_module.c)
  hm_guest_program(swaps_title_module SOURCES swaps_title_module.c)
  hm_guest_program(swaps_story_module SOURCES swaps_story_module.c)
  hm_e2e_boot_disc(swaps PROGRAM swaps_boot SERIAL QXEZ-38152 SCRIPT swaps_run.sh
    MODULES USRDIR/FIELD.PRX=swaps_field_module USRDIR/TITLE.PRX=swaps_title_module
            USRDIR/STORY.PRX=swaps_story_module)
  # A movie player of ours and a PSMF movie muxed from the x264 test clip.
  set(movie ${CMAKE_BINARY_DIR}/testdata/movie/intro.pmf)
  add_custom_command(OUTPUT ${movie}
    COMMAND python3 ${HM_ROOT}/tests/tools/make_psmf.py ${CMAKE_BINARY_DIR}/testdata/movie/clip.264 ${movie}
    DEPENDS ${CMAKE_BINARY_DIR}/testdata/movie/clip.264 ${HM_ROOT}/tests/tools/make_psmf.py VERBATIM)
  hm_guest_program(movie_player SOURCES movie_player.c movie_player_imports.S)
  hm_e2e_boot_disc(movie PROGRAM movie_player SERIAL QXEZ-72940 SCRIPT movie_run.sh
    FILES USRDIR/movie/intro.pmf=${movie})
endif()

# The demo disc driven through the file control channel; the session log.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_ctl
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ctl_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_ctl)
endif()

# Player marks: an audio mark on a disc whose boot program plays a tone, then
# marks without note boxes and their captures, and the profilers, on the demo disc.
if(NOT HM_NATIVE)
  hm_guest_program(audio_mark SOURCES audio_mark.c audio_mark_imports.S)
  hm_e2e_boot_disc(marks PROGRAM audio_mark SERIAL QXEZ-72940 SCRIPT marks_run.sh)
endif()

# The demo disc with the GPU front end on Direct3D 11 against a software run.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_gpu
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gpu_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_gpu)
  set_tests_properties(win.e2e_gpu PROPERTIES LABELS display)
endif()

# Texture packs on the demo disc under Direct3D 11: a dump without a pack, then
# a pack made by the test shown in the control channel's shot.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_texpack
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/texpack_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_texpack)
  set_tests_properties(win.e2e_texpack PROPERTIES LABELS display)
endif()

# Mods on the demo disc, and a probe disc whose boot program walks the disc's
# directories through the raw device.
if(NOT HM_NATIVE)
  hm_guest_program(mods_probe SOURCES mods_probe.c ../../demo/report.c mods_probe_imports.S)
  hm_e2e_boot_disc(mods PROGRAM mods_probe SERIAL QXEZ-72940 SCRIPT mods_run.sh
    FILES USRDIR/HELLO.TXT=${HM_ROOT}/demo/hello.txt)
endif()

# The pacing against the monitor: a scene that moves a sprite a fixed step per
# real frame and draws a new frame every second vertical blank.
if(NOT HM_NATIVE)
  hm_guest_program(pacing_scene SOURCES pacing_scene.c pacing_scene_imports.S)
  hm_e2e_boot_disc(pacing PROGRAM pacing_scene SERIAL QXEZ-72940 SCRIPT pacing_run.sh)
endif()

# The achievements pipe with a stand-in companion launcher: the demo disc, then
# a disc whose boot program opens the first staff-roll movie.
if(NOT HM_NATIVE)
  add_executable(vl_companion ${HM_ROOT}/tests/support/vl_companion.cpp ${HM_ROOT}/tests/support/child_process_win.cpp)
  set_target_properties(vl_companion PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  hm_target_flags(vl_companion)
  target_include_directories(vl_companion PRIVATE ${HM_ROOT}/tests)
  target_link_options(vl_companion PRIVATE -municode)
  hm_guest_program(staffroll_open SOURCES staffroll_open.c staffroll_open_imports.S)
  hm_e2e_boot_disc(achievements PROGRAM staffroll_open SERIAL QXEZ-72940 SCRIPT achievements_run.sh
    FILES USRDIR/movie/HM3_staffroll_a.pmf=${HM_ROOT}/demo/hello.txt)
  add_dependencies(achievements_disc vl_companion)
endif()

# The sibling serial and a boot executable of ours holding plain C versions of
# the window system's pure functions at the executable's offsets: the boot
# window replacements against them, verified and not.
if(NOT HM_NATIVE)
  hm_guest_program(boot_window_ref EABI SOURCES boot_window_ref.c boot_window_ref_imports.S
    PLACE masks_traded=0x3C384 confirm_cancel_mask=0x3C38C item_settled=0x3DB20 text_bottom_gap=0x3DB8C
          frame_vertex_count=0x3F5B4 place_rect=0x3F68C find_window_item=0x3F984 style_differs=0x3F9CC
          fade_colour=0x3FAA0 window_animation_step=0x461FC move_back_gap=0x4623C trade_flag=0x46600)
  hm_e2e_boot_disc(boot_window PROGRAM boot_window_ref SERIAL QXEZ-38152 SCRIPT boot_window_run.sh)
endif()

# The high-resolution font overlay under Direct3D 11: a boot program draws text
# from glyphs of the system font functions in a 4-bit texture.
if(NOT HM_NATIVE)
  hm_guest_program(font_scene SOURCES font_scene.c font_scene_imports.S)
  hm_e2e_boot_disc(font PROGRAM font_scene SERIAL QXEZ-72940 SCRIPT font_run.sh)
  set_tests_properties(win.e2e_font PROPERTIES LABELS display)
endif()

# The overlay's corner-1 card of a hotkey notice in a Direct3D 11 shot.
if(NOT HM_NATIVE)
  add_test(NAME win.e2e_overlay
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/overlay_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/e2e_overlay)
  set_tests_properties(win.e2e_overlay PROPERTIES LABELS display)
endif()

# A new user's first run through the launcher.
if(NOT HM_NATIVE)
  add_executable(launcher_user ${CMAKE_CURRENT_LIST_DIR}/launcher_user.cpp)
  set_target_properties(launcher_user PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  hm_target_flags(launcher_user)
  target_link_options(launcher_user PRIVATE -municode)
  add_test(NAME win.e2e_launcher_first_run
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/launcher_first_run.sh ${CMAKE_BINARY_DIR}/dist ${CMAKE_BINARY_DIR}/demo/demo.iso
            ${CMAKE_BINARY_DIR}/tests/test_translator_driver/tools/python/python.exe
            ${CMAKE_BINARY_DIR}/tools/launcher_user.exe ${CMAKE_BINARY_DIR}/tests/e2e_launcher_first_run)
  set_tests_properties(win.e2e_launcher_first_run PROPERTIES RESOURCE_LOCK foreground)
endif()

# The heaviest runs each keep llvmpipe busy on every core for minutes: one at a
# time, so that on a loaded machine they do not starve each other's frames.
if(NOT HM_NATIVE)
  set_tests_properties(win.e2e_demo win.e2e_gpu win.e2e_pacing win.e2e_texpack PROPERTIES RESOURCE_LOCK llvmpipe)
endif()
