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

# The duel engine's replacements on synthetic fields, through the fake game (both builds).
hm_test(test_swaps_duel_eng PORTABLE SOURCES test_duel_eng.cpp ../support/swap_kit.cpp ../support/guest_memory_fixture.cpp)
