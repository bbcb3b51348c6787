hm_test(test_bc7 PORTABLE SOURCES test_bc7.cpp)
hm_test(test_bc7_cache PORTABLE SOURCES test_bc7_cache.cpp)
hm_test(test_bc7_cache_win SOURCES test_bc7_cache_win.cpp)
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
# PNG files of every kind, written by Pillow and by hand with zlib at build time.
set(hm_png_fixtures ${CMAKE_BINARY_DIR}/testdata/png/stamp)
add_custom_command(OUTPUT ${hm_png_fixtures}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/make_png_fixtures.py ${CMAKE_BINARY_DIR}/testdata/png
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_png_fixtures.py VERBATIM)
add_custom_target(png_fixtures DEPENDS ${hm_png_fixtures})
hm_test(test_image_io_win SOURCES test_image_io_win.cpp DEPENDS png_fixtures)
hm_test(test_pctext PORTABLE SOURCES test_pctext.cpp)
hm_test(test_hdfont PORTABLE SOURCES test_hdfont.cpp)
hm_test(test_hdfont_env PORTABLE SOURCES test_hdfont_env.cpp
  ENV_VARIANTS HM_HDFONT=0 HM_HDFONT=1 HM_HDF_LEAK=1 HM_FONT_DBG=1)
hm_test(test_tex_index PORTABLE LINK_TREE SOURCES test_tex_index.cpp)
hm_test(test_tex_requests PORTABLE SOURCES test_tex_requests.cpp)
hm_test(test_tex_image_ops PORTABLE SOURCES test_tex_image_ops.cpp ENV_VARIANTS HM_TEX_MIPS_GPU=1)
hm_test(test_scale2x_magick PORTABLE NATIVE_ONLY SOURCES test_scale2x_magick.cpp)
# The texture-preparation mode of the program as shipped.
if(NOT HM_NATIVE)
  add_test(NAME win.prepare_textures
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/prepare_textures_run.sh ${CMAKE_BINARY_DIR}/dist
            ${CMAKE_BINARY_DIR}/tests/prepare_textures)
endif()
hm_test(test_tex_pack_win SOURCES test_tex_pack_win.cpp)
