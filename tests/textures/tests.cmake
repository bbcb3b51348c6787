hm_test(test_bc7 PORTABLE SOURCES test_bc7.cpp)
# Pillow's BC7 decoder checks the DDS files test_bc7 wrote (Debian's python3, where python3-pil lives).
if(HM_NATIVE)
  set(hm_tex_prefix native)
else()
  set(hm_tex_prefix win)
endif()
set_tests_properties(${hm_tex_prefix}.test_bc7 PROPERTIES FIXTURES_SETUP bc7_dds_${hm_tex_prefix})
add_test(NAME ${hm_tex_prefix}.bc7_pillow
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_bc7_pillow.py ${CMAKE_BINARY_DIR}/tests/test_bc7/bc7_dds)
set_tests_properties(${hm_tex_prefix}.bc7_pillow PROPERTIES FIXTURES_REQUIRED bc7_dds_${hm_tex_prefix})
