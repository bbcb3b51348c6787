# Guest programs: built with the MIPS cross compiler, packed into relocatable
# modules, translated to C the way the program's driver runs the translator,
# then compiled with the system libtcc and run by the native tests.
if(HM_NATIVE)
  hm_guest_program(guest_tests BASE 08804000 SOURCES
    programs/main.c programs/shared_c.c programs/calls.c programs/imports.S programs/cpu_asm.S
    programs/vfpu_asm.S)
  hm_guest_game(guest_game MODULES BOOT:SYSDIR/BOOT.BIN:08804000,08A00000:guest_tests)
  hm_guest_game(demo_game MODULES BOOT:SYSDIR/BOOT.BIN:08804000:demo_boot)
  get_property(guest_fixtures GLOBAL PROPERTY HM_GUEST_FIXTURES)
  add_custom_target(guest_fixtures DEPENDS ${guest_fixtures})
  # The translator's own tables: encodings it translates, byte-built module images.
  add_test(NAME native.translator_tables COMMAND python3 -B ${CMAKE_CURRENT_LIST_DIR}/test_translator_tables.py)
endif()

hm_test(test_translated_guest PORTABLE NATIVE_ONLY DEPENDS guest_fixtures
  SOURCES test_translated_guest.cpp guest_harness.cpp programs/shared_c.c)
hm_test(test_psp_rt PORTABLE NATIVE_ONLY SOURCES test_psp_rt.cpp guest_harness.cpp)
hm_test(test_demo_scene PORTABLE NATIVE_ONLY DEPENDS guest_fixtures SOURCES test_demo_scene.cpp guest_harness.cpp)
hm_test(test_translator_inputs PORTABLE NATIVE_ONLY DEPENDS guest_fixtures SOURCES test_translator_inputs.cpp)
foreach(t test_translated_guest test_psp_rt test_demo_scene)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE tcc dl)
  endif()
endforeach()
