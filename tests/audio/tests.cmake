# One test per line: parallel branches then merge without conflicts (see .gitattributes).
hm_test(test_mixer PORTABLE SOURCES test_mixer.cpp ENV_VARIANTS NO_AUDIO=1 NO_PACE=1)
hm_test(test_sas PORTABLE SOURCES test_sas.cpp)
hm_test(test_audio_channels PORTABLE SOURCES test_audio_channels.cpp ENV_VARIANTS AUDIO_DUMP=1)
hm_test(test_audio_blocking SOURCES test_audio_blocking.cpp)
if(NOT HM_NATIVE)
  # A tone through channel 0 into a PulseAudio null sink of the test's own.
  add_executable(audio_tone_child ${CMAKE_CURRENT_LIST_DIR}/audio_tone_child.cpp)
  set_target_properties(audio_tone_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/audio_sink)
  hm_target_flags(audio_tone_child)
  target_link_libraries(audio_tone_child PRIVATE hm_core)
  add_test(NAME win.audio_sink
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/audio_sink_run.sh $<TARGET_FILE:audio_tone_child>
            ${CMAKE_BINARY_DIR}/tests/audio_sink/work)
endif()
hm_test(test_device_format PORTABLE SOURCES test_device_format.cpp)
hm_test(test_atrac PORTABLE SOURCES test_atrac.cpp ENV_VARIANTS ATRAC_TRACE=1)
hm_test(test_mpeg PORTABLE SOURCES test_mpeg.cpp ENV_VARIANTS MPEG_TRACE=1 HM_NO_MOVIES=1)
hm_test(test_ffmpeg PORTABLE SOURCES test_ffmpeg.cpp)
if(NOT HM_NATIVE)
  # The H.264 clip is made by Debian's x264 on the build machine.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/testdata/movie/clip.264
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make_clip.sh ${CMAKE_BINARY_DIR}/testdata/movie/clip.264
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_clip.sh)
  add_custom_target(movie_clip DEPENDS ${CMAKE_BINARY_DIR}/testdata/movie/clip.264)
  hm_test(test_ffmpeg_dll SOURCES test_ffmpeg_dll.cpp DEPENDS movie_clip ENV_VARIANTS NO_ATRAC=1)
  add_custom_command(TARGET test_ffmpeg_dll POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy
    ${HM_DEPS}/ffmpeg-win/bin/avcodec-59.dll ${HM_DEPS}/ffmpeg-win/bin/avutil-57.dll $<TARGET_FILE_DIR:test_ffmpeg_dll>)
  # The DLLs only in the fall-back folder beside the program.
  hm_test(test_ffmpeg_folder SOURCES test_ffmpeg_folder.cpp)
  add_custom_command(TARGET test_ffmpeg_folder POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:test_ffmpeg_folder>/ffmpeg
    COMMAND ${CMAKE_COMMAND} -E copy ${HM_DEPS}/ffmpeg-win/bin/avcodec-59.dll ${HM_DEPS}/ffmpeg-win/bin/avutil-57.dll
            $<TARGET_FILE_DIR:test_ffmpeg_folder>/ffmpeg)
  # Beside the program an avcodec that loads on its own, and no avutil; and
  # that avcodec in the fall-back folder with the real avutil.
  hm_test(test_ffmpeg_halfway SOURCES test_ffmpeg_halfway.cpp DEPENDS stub_avcodec)
  hm_test(test_ffmpeg_halfway_folder SOURCES test_ffmpeg_halfway.cpp DEPENDS stub_avcodec)
  add_library(stub_avcodec SHARED ${CMAKE_CURRENT_LIST_DIR}/stub_avcodec.c)
  set_target_properties(stub_avcodec PROPERTIES PREFIX "" OUTPUT_NAME avcodec-59
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/test_ffmpeg_halfway)
  add_custom_command(TARGET test_ffmpeg_halfway_folder POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:test_ffmpeg_halfway_folder>/ffmpeg
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:stub_avcodec> ${HM_DEPS}/ffmpeg-win/bin/avutil-57.dll
            $<TARGET_FILE_DIR:test_ffmpeg_halfway_folder>/ffmpeg)
endif()
