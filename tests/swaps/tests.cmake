hm_test(test_swaps PORTABLE SOURCES test_swap_enable.cpp test_swap_dispatch.cpp test_swap_verify.cpp
  test_swap_api.cpp test_swap_registrations.cpp psp_rt_reference.cpp ../support/guest_memory_fixture.cpp)
# The generated code's header, compiled as the reference of the guest arithmetic.
target_include_directories(test_swaps PRIVATE ${HM_ROOT}/include)

# The replacement kit's own checks, on stand-ins alone (both builds).
hm_test(test_swap_kit PORTABLE SOURCES test_swap_kit.cpp test_game_calls.cpp test_fake_game.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp)

if(HM_NATIVE)
  # Reference functions in the handheld's calling convention at fixed offsets,
  # and a variadic formatter in a second module, translated and run on the
  # real runtime.
  hm_guest_program(kit_ref EABI SOURCES guest/kit_ref.c guest/kit_ref_imports.S
    PLACE kit_mix=0x100 kit_fill40=0x200 kit_outer=0x300 kit_callee=0x400 kit_scale=0x500)
  hm_guest_program(kit_fmt EABI SOURCES guest/kit_fmt.c)
  hm_guest_game(kit_game MODULES libkitref:USRDIR/kitref.prx:08A00000:kit_ref
                                 libkitfmt:USRDIR/kitfmt.prx:08B00000:kit_fmt)
  add_custom_target(swap_kit_fixtures DEPENDS ${HM_GUEST_OUT}/kit_game.translated)
  add_test(NAME native.guest_abi COMMAND python3 -B ${CMAKE_CURRENT_LIST_DIR}/test_guest_abi.py
    --placed ${HM_GUEST_OUT}/kit_ref_placed.ld ${HM_GUEST_SDK}/crt0.S ${HM_GUEST_CFLAGS})
endif()
hm_test(test_swap_kit_guest PORTABLE NATIVE_ONLY DEPENDS swap_kit_fixtures
  SOURCES test_swap_kit_guest.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ../guest/guest_harness.cpp ../guest/guest_runtime.cpp)
if(TARGET test_swap_kit_guest)
  target_link_libraries(test_swap_kit_guest PRIVATE tcc dl)
endif()

# The field module's replacements, each file against the fake game (both builds).
hm_test(test_field_swaps PORTABLE SOURCES
  field/test_field_data.cpp
  field/test_field_resets.cpp
  field/test_field_loop.cpp
  field/test_field_loader.cpp
  field/test_field_heap.cpp
  field/test_field_state.cpp
  field/test_field_camera.cpp
  field/test_field_effects.cpp
  field/test_field_follower.cpp
  field/test_field_dp.cpp
  field/test_field_hud.cpp
  field/test_field_hud_draw.cpp
  field/test_field_flow.cpp
  field/test_field_indicators.cpp
  field/test_field_message.cpp
  field/test_field_cells.cpp
  field/test_field_map_scene.cpp
  field/test_field_player.cpp
  field/test_field_walkers.cpp
  field/test_field_world_map.cpp
  field/test_field_world_map_draw.cpp
  field/test_field_overlays.cpp
  field/test_field_module.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_TEST_FIELD_BASE=other)
# The duel engine's replacements on synthetic fields, through the fake game (both builds).
hm_test(test_swaps_duel_eng PORTABLE SOURCES test_duel_eng.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp)

if(HM_NATIVE)
  # Plain C versions of the duel engine's queries at the engine's offsets, the
  # originals verify mode compares the replacements with.
  hm_guest_program(duel_eng_ref EABI SOURCES guest/duel_eng_ref.c
    PLACE eng_save_monster_zones=0x0A194 eng_restore_monster_zones=0x0A1D8 eng_bit_state5=0x0B6DC
          eng_c8_state11=0x31044 eng_a8_state6=0x3ECF4 eng_find=0xDAAC8 eng_find_kind=0xDAB1C
          eng_find_value=0xDAB78 eng_count=0xDAC0C eng_count_value=0xDACB4 eng_has=0xDADC0
          eng_has_with_value=0xDAF0C eng_has_kind=0xDAF9C eng_has_12=0xDAFF0 eng_has_12_value=0xDB044
          eng_value=0xDB098 eng_flag9=0xDE4A0 eng_words_equal=0xDE664 eng_target_selectable=0xE0B38
          eng_state_bit1=0xEA4DC eng_item_address=0xF74D4 eng_at_end=0xF7518 eng_copy=0xF7650)
  hm_guest_game(duel_eng_game MODULES libduel_eng:USRDIR/duel_eng.prx:08A00000:duel_eng_ref)
  add_custom_target(duel_eng_fixtures DEPENDS ${HM_GUEST_OUT}/duel_eng_game.translated)
endif()
hm_test(test_swaps_duel_eng_guest PORTABLE NATIVE_ONLY DEPENDS duel_eng_fixtures
  SOURCES test_duel_eng_guest.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ../guest/guest_harness.cpp ../guest/guest_runtime.cpp)
if(TARGET test_swaps_duel_eng_guest)
  target_link_libraries(test_swaps_duel_eng_guest PRIVATE tcc dl)
endif()

# The story module's replacements, each file against the fake game (both builds).
hm_test(test_story_swaps PORTABLE SOURCES
  story/test_story_data.cpp
  story/test_story_state.cpp
  story/test_story_calendar.cpp
  story/test_story_characters.cpp
  story/test_story_player.cpp
  story/test_story_main.cpp
  story/test_story_field.cpp
  story/test_story_modules.cpp
  story/test_story_archives.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_TEST_STORY_BASE=other)

# The title module's replacements against the fake game (both builds), at the
# sibling disc's load address and at a second base.
hm_test(test_title_swaps PORTABLE SOURCES
  title/test_title_data.cpp
  title/test_title_flow.cpp
  title/test_title_text.cpp
  title/test_title_lists.cpp
  title/test_title_menus.cpp
  title/test_title_main.cpp
  title/test_title_main_window.cpp
  title/test_title_main_menu.cpp
  title/test_title_options.cpp
  title/test_title_language.cpp
  title/test_title_frames.cpp
  title/test_title_dialogs.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_TEST_TITLE_BASE=other)
# The duel manager's result screen against the fake game (both builds).
hm_test(test_swaps_duel_mgr PORTABLE SOURCES
  duel_mgr/test_duel_mgr_award.cpp
  duel_mgr/test_duel_mgr_screen.cpp
  duel_mgr/test_duel_mgr_draw.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp)

# The duel-record screen, character-list and duel drawing replacements against the fake game (both builds).
hm_test(test_swaps_duelrecord PORTABLE SOURCES
  duelrecord/test_duelrecord.cpp
  duelrecord/test_charalist.cpp
  duelrecord/test_duel_draw.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp)

if(HM_NATIVE)
  # Plain C versions of the duel-record, character-list and duel drawing
  # modules' pure functions at their offsets: the originals of verify mode.
  hm_guest_program(duelrecord_ref EABI SOURCES guest/duelrecord_ref.c
    PLACE rec_compare_slots=0x604 ref_find_entry=0x614)
  hm_guest_program(charalist_ref EABI SOURCES guest/charalist_ref.c PLACE ref_find_entry=0x794)
  hm_guest_program(duel_draw_ref EABI SOURCES guest/duel_draw_ref.c
    PLACE draw_find_sorted=0x01194 draw_set_flags=0x0249C draw_scene=0x0C338 draw_state_set=0x65870)
  hm_guest_game(duel_screens_game MODULES libduelrecord_08EEB400:USRDIR/duelrecord.prx:08A00000:duelrecord_ref
                                          libcharalist_08EEB400:USRDIR/charalist.prx:08B00000:charalist_ref
                                          libduel_draw:USRDIR/duel_draw.prx:08C00000:duel_draw_ref)
  add_custom_target(duel_screens_fixtures DEPENDS ${HM_GUEST_OUT}/duel_screens_game.translated)
endif()
hm_test(test_swaps_duel_screens_guest PORTABLE NATIVE_ONLY DEPENDS duel_screens_fixtures
  SOURCES duelrecord/test_duel_screens_guest.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ../guest/guest_harness.cpp ../guest/guest_runtime.cpp)
if(TARGET test_swaps_duel_screens_guest)
  target_link_libraries(test_swaps_duel_screens_guest PRIVATE tcc dl)
endif()

if(HM_NATIVE)
  # Plain C versions of the story calendar's day of year and date filling at
  # the story module's offsets, and a deliberately changed day of year.
  hm_guest_program(story_ref EABI SOURCES guest/story_ref.c
    PLACE story_fill_date=0x8144 story_day_of_year=0x8598 story_day_of_year_changed=0x8700)
  hm_guest_game(story_game MODULES libstory:USRDIR/story.prx:08A00000:story_ref)
  add_custom_target(story_fixtures DEPENDS ${HM_GUEST_OUT}/story_game.translated)
endif()
hm_test(test_story_swaps_guest PORTABLE NATIVE_ONLY DEPENDS story_fixtures
  SOURCES story/test_story_guest.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ../guest/guest_harness.cpp ../guest/guest_runtime.cpp)
if(TARGET test_story_swaps_guest)
  target_link_libraries(test_story_swaps_guest PRIVATE tcc dl)
endif()
# The boot window system's replacements against the fake game (both builds),
# with the PC-style menus off and on.
hm_test(test_swaps_boot PORTABLE SOURCES
  boot/test_boot_window.cpp
  boot/test_boot_layout.cpp
  boot/test_boot_draw.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_MODERN_MENUS=1)
# The title menu's quit row and the network switch under Wine, each case in a
# child process.
hm_test(test_title_quit_win SOURCES title/test_title_quit_win.cpp
  ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp ../support/child_process_win.cpp)
