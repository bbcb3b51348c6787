# Lists behave the same whether lists without a stall wait for the sync or not.
hm_test(test_ge PORTABLE
  SOURCES test_ge_lists.cpp test_ge_interp.cpp test_ge_prim.cpp
          ../support/ge_list_builder.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_GE_DEFER=0)
hm_test(test_vertex_decode PORTABLE
  SOURCES test_vertex_decode.cpp ../support/ge_list_builder.cpp ../support/guest_memory_fixture.cpp)
hm_test(test_ge_runaway PORTABLE
  SOURCES test_ge_runaway.cpp ../support/ge_list_builder.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_GE_MAXCMDS=1 HM_GE_MAXCMDS=lots)
hm_test(test_gpu_front PORTABLE SOURCES test_gpu_front.cpp ../support/guest_memory_fixture.cpp)
hm_test(test_gpu_front_win DISPLAY
  SOURCES test_gpu_front_win.cpp ../raster/raster_test_util.cpp ../support/ge_list_builder.cpp
          ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_TEST_GPU=2)
if(NOT HM_NATIVE)
  # On Vulkan with the host's validation layer: any report fails the run.
  set_tests_properties(win.test_gpu_front_win.HM_TEST_GPU_2 PROPERTIES
    ENVIRONMENT "HM_TEST_GPU=2;VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
    FAIL_REGULAR_EXPRESSION "Validation Error")
endif()
