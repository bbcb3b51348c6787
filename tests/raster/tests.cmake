hm_test(test_raster PORTABLE SOURCES test_raster.cpp raster_test_util.cpp ../support/guest_memory_fixture.cpp)
hm_test(test_raster_precision PORTABLE
  SOURCES test_raster_precision.cpp raster_test_util.cpp ../support/guest_memory_fixture.cpp)
# Scenes hash the same whatever the band split: one process per thread count.
hm_test(test_raster_scenes PORTABLE
  SOURCES test_raster_scenes.cpp raster_test_util.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_RASTER_THREADS=1 HM_RASTER_THREADS=2 HM_RASTER_THREADS=8)
# Scenes built as command lists and drawn through the front end: one process per thread count.
hm_test(test_list_scenes PORTABLE
  SOURCES test_list_scenes.cpp raster_test_util.cpp ../support/ge_list_builder.cpp ../support/guest_memory_fixture.cpp
  ENV_VARIANTS HM_RASTER_THREADS=1 HM_RASTER_THREADS=2 HM_RASTER_THREADS=8)
