hm_test(test_swaps PORTABLE SOURCES test_swap_enable.cpp test_swap_dispatch.cpp test_swap_verify.cpp
  test_swap_api.cpp psp_rt_reference.cpp ../support/guest_memory_fixture.cpp)
# The generated code's header, compiled as the reference of the guest arithmetic.
target_include_directories(test_swaps PRIVATE ${HM_ROOT}/include)
