# Registration helpers shared by every folder under src/ and tests/.
#
# src/<folder>/sources.cmake:  hm_sources(PORTABLE a.cpp ... WINDOWS a_win.cpp ... WIN_LIBS ws2_32 ...)
#   PORTABLE files build in both builds (pure computation and parsing, no windows.h);
#   WINDOWS files only in the Windows program.
# tests/<folder>/tests.cmake:  hm_test(name SOURCES t.cpp ... [PORTABLE] [DISPLAY] [NATIVE_ONLY] [LINK_TREE] [ENV_VARIANTS A=1 ...])
#   PORTABLE tests also run in the native sanitizer build; DISPLAY tests need the X server;
#   NATIVE_ONLY tests (Linux tools such as the system libtcc) are left out of the Windows build.
#   Each ENV_VARIANTS entry runs the program once more with that variable set (settings
#   read once per process, such as thread counts, need a process each).
# tests/<folder>/tests.cmake:  hm_fuzz(name SOURCES f.cpp core.cpp ... SEEDS dir)
#   libFuzzer target of the native build; the sources it fuzzes are listed so they
#   get coverage instrumentation. Runs for a few seconds as a test.

function(hm_sources)
  cmake_parse_arguments(A "" "" "PORTABLE;WINDOWS;WIN_LIBS" ${ARGN})
  list(TRANSFORM A_PORTABLE PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
  list(TRANSFORM A_WINDOWS PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
  set_property(GLOBAL APPEND PROPERTY HM_PORTABLE_SOURCES ${A_PORTABLE})
  set_property(GLOBAL APPEND PROPERTY HM_WINDOWS_SOURCES ${A_WINDOWS})
  set_property(GLOBAL APPEND PROPERTY HM_WIN_LIBS ${A_WIN_LIBS})
endfunction()

# Warnings and float rules for the project's own targets (not for GoogleTest).
function(hm_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
    $<$<BOOL:${HM_WERROR}>:-Werror>)
  target_include_directories(${target} PRIVATE ${HM_ROOT}/src ${CMAKE_BINARY_DIR}/generated ${HM_DEPS}/xxhash/include
    ${HM_DEPS}/cjson)
  # FFmpeg's headers give the struct layouts of the DLLs the program loads.
  target_include_directories(${target} SYSTEM PRIVATE ${HM_DEPS}/ffmpeg-win/include)
  # Vulkan: headers only; the loader is found at run time.
  target_include_directories(${target} SYSTEM PRIVATE ${HM_VULKAN_INCLUDE})
  target_compile_definitions(${target} PRIVATE VK_NO_PROTOTYPES $<$<NOT:$<BOOL:${HM_NATIVE}>>:VK_USE_PLATFORM_WIN32_KHR>)
endfunction()

# Debian's Vulkan headers in a folder of their own: pointing the Windows
# compiler at /usr/include would pull in the Linux C library's headers.
set(HM_VULKAN_INCLUDE ${CMAKE_BINARY_DIR}/vulkan-include)
foreach(dir vulkan vk_video)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} missing: run scripts/deps.sh (libvulkan-dev)")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${HM_VULKAN_INCLUDE})
endforeach()

# hm_spirv(source name [glslang options]): a GLSL 450 shader compiled to
# SPIR-V for Vulkan 1.3, checked by spirv-val, as the array NAME in
# <build>/generated/spirv/NAME.h; the header joins the Windows sources so it
# is made before anything includes it.
function(hm_spirv source name)
  if(HM_NATIVE)
    return()
  endif()
  find_program(HM_GLSLANG glslangValidator REQUIRED)
  find_program(HM_SPIRV_VAL spirv-val REQUIRED)
  set(in ${CMAKE_CURRENT_LIST_DIR}/${source})
  set(dir ${CMAKE_BINARY_DIR}/generated/spirv)
  add_custom_command(OUTPUT ${dir}/${name}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${HM_GLSLANG} -V --target-env vulkan1.3 ${ARGN} -o ${dir}/${name}.spv ${in} > ${dir}/${name}.log
    COMMAND ${HM_SPIRV_VAL} --target-env vulkan1.3 ${dir}/${name}.spv
    COMMAND ${HM_GLSLANG} -V --target-env vulkan1.3 ${ARGN} --vn ${name} -o ${dir}/${name}.h ${in} > ${dir}/${name}.log
    DEPENDS ${in} VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HM_WINDOWS_SOURCES ${dir}/${name}.h)
endfunction()

function(hm_test name)
  cmake_parse_arguments(A "PORTABLE;DISPLAY;OWN_SCREEN;NATIVE_ONLY;LINK_TREE" "" "SOURCES;DEPENDS;ENV_VARIANTS" ${ARGN})
  if(HM_NATIVE AND NOT A_PORTABLE)
    return()
  endif()
  if(A_NATIVE_ONLY AND NOT HM_NATIVE)
    return()
  endif()
  list(TRANSFORM A_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
  add_executable(${name} ${A_SOURCES} ${HM_ROOT}/tests/support/case_bound.cpp)
  # A folder per test program: what one writes beside itself (diag.txt, caches)
  # never reaches another running at the same time.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
  hm_target_flags(${name})
  target_include_directories(${name} PRIVATE ${HM_ROOT}/tests)
  target_link_libraries(${name} PRIVATE hm_core GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    HM_TESTDATA_DIR="${CMAKE_BINARY_DIR}/testdata"
    HM_PROGRAM_DIR="${CMAKE_BINARY_DIR}/dist"
    HM_SOURCE_DIR="${HM_ROOT}"
    HM_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/tests/${name}")
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(HM_NATIVE)
    set(test_name native.${name})
  else()
    set(test_name win.${name})
  endif()
  # Windows programs run through Wine's exit check (see wine_test_run.sh).
  if(HM_NATIVE)
    set(run ${name})
  else()
    set(run bash ${HM_ROOT}/tests/support/wine_test_run.sh $<TARGET_FILE:${name}>)
  endif()
  # One launch per executable: under Wine each start costs far more than a test case.
  if(A_OWN_SCREEN AND NOT HM_NATIVE)
    # Tests that press keys need the foreground, which any window of a test
    # running beside them could take on a shared screen.
    add_test(NAME ${test_name} COMMAND bash ${HM_ROOT}/tests/support/own_screen_run.sh $<TARGET_FILE:${name}> --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
  else()
    add_test(NAME ${test_name} COMMAND ${run} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
  endif()
  if(A_DISPLAY)
    set_tests_properties(${test_name} PROPERTIES LABELS display)
  endif()
  # The link tree ("lt" in the test's folder) is made before each run from the
  # Linux side: a Windows program under Wine cannot make links itself.
  if(A_LINK_TREE)
    add_test(NAME ${test_name}.links
             COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR}/tests/${name}/lt
                     -DFAR=${CMAKE_BINARY_DIR}/tests/${name}.far -P ${HM_ROOT}/tests/support/link_tree.cmake)
    set_tests_properties(${test_name}.links PROPERTIES FIXTURES_SETUP ${test_name}.links)
    set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED ${test_name}.links)
  endif()
  foreach(env ${A_ENV_VARIANTS})
    string(MAKE_C_IDENTIFIER ${env} suffix)
    add_test(NAME ${test_name}.${suffix} COMMAND ${run} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
    set_tests_properties(${test_name}.${suffix} PROPERTIES ENVIRONMENT ${env})
  endforeach()
endfunction()

function(hm_fuzz name)
  cmake_parse_arguments(A "" "SEEDS" "SOURCES" ${ARGN})
  if(NOT HM_NATIVE)
    return()
  endif()
  set(sources)
  foreach(src ${A_SOURCES})
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
    list(APPEND sources ${src})
  endforeach()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
  hm_target_flags(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # New inputs go to a corpus in the build tree; the seeds in the source tree stay untouched.
  set(corpus ${CMAKE_BINARY_DIR}/tests/${name}/corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME native.${name}
    COMMAND ${name} -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 ${corpus}
            ${CMAKE_CURRENT_LIST_DIR}/${A_SEEDS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${name})
endfunction()

# hm_embed_text(input name): the text file as a C++ raw string literal in
# <build>/generated/<name>, for `#include` inside an initialiser. Rewritten only
# when the text changes; cmake runs again when it does.
function(hm_embed_text input name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} text)
  set(content "R\"HMTEXT(${text})HMTEXT\"\n")
  set(out ${CMAKE_BINARY_DIR}/generated/${name})
  if(EXISTS ${out})
    file(READ ${out} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${out} "${content}")
endfunction()
