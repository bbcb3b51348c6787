# Guest programs: built with the MIPS cross compiler, packed into relocatable
# modules and translated to C the way the program's driver runs the translator.
include(${HM_ROOT}/cmake/nid_table.cmake)
set(HM_GUEST_SDK ${HM_ROOT}/tests/guest/sdk)
set(HM_GUEST_OUT ${CMAKE_BINARY_DIR}/testdata/guest)
set(HM_GUEST_CFLAGS -march=mips32r2 -mno-abicalls -fno-pic -G0 -msingle-float -O2 -ffreestanding
    -fno-math-errno -fno-if-conversion -fno-if-conversion2 -Wall -Werror)

# hm_guest_program(name SOURCES a.c b.S ... [BASE hex] [EABI] [PLACE fn=offset ...]):
# links crt0 and the sources at address 0 and packs testdata/guest/<name>.prx
# (plus <name>.elf and <name>.syms, the symbol addresses tests look functions up
# by). BASE is needed when the program imports variables.
# EABI builds for the handheld's own calling convention (-mabi=eabi): eight
# integer arguments in a0-a3 and t0-t3, floats from f12, the ninth argument at
# the caller's sp, variadic callees spill into their own frame.
# PLACE puts each function at its exact module offset (ascending; -ffunction-sections
# and a linker script) and lists their addresses in a data table, so the
# translator makes each one a function. A function longer than the gap to the
# next placed offset fails the link.
function(hm_guest_program name)
  cmake_parse_arguments(A "EABI" "BASE" "SOURCES;PLACE" ${ARGN})
  list(TRANSFORM A_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
  set(out ${HM_GUEST_OUT}/${name})
  set(base_arg)
  if(A_BASE)
    set(base_arg --base ${A_BASE})
  endif()
  set(flags ${HM_GUEST_CFLAGS})
  if(A_EABI)
    list(APPEND flags -mabi=eabi)
  endif()
  set(script ${HM_GUEST_SDK}/guest.ld)
  set(extra_sources)
  if(A_PLACE)
    set(script ${HM_GUEST_OUT}/${name}_placed.ld)
    set(table ${HM_GUEST_OUT}/${name}_placed.S)
    hm_guest_placement(${script} ${table} ${A_PLACE})
    list(APPEND flags -ffunction-sections)
    set(extra_sources ${table})
  endif()
  file(GLOB sdk_files ${HM_GUEST_SDK}/*)
  add_custom_command(OUTPUT ${out}.prx ${out}.elf ${out}.syms
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HM_GUEST_OUT}
    COMMAND mipsel-linux-gnu-gcc ${flags} -nostdlib -static -Wl,-q -Wl,--build-id=none
            -T ${script} -o ${out}.elf ${HM_GUEST_SDK}/crt0.S ${A_SOURCES} ${extra_sources}
    COMMAND python3 ${HM_ROOT}/tests/guest/pack_module.py ${out}.elf ${out}.prx --symbols ${out}.syms ${base_arg}
    DEPENDS ${A_SOURCES} ${sdk_files} ${HM_ROOT}/tests/guest/pack_module.py ${script} ${extra_sources}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HM_GUEST_FIXTURES ${out}.prx)
endfunction()

# Writes the linker script that puts each fn of fn=offset at its offset in
# .text, and the data table of their addresses.
function(hm_guest_placement script table)
  file(READ ${HM_GUEST_SDK}/guest.ld ld)
  set(placed "*(.text.start)")
  set(words "# The placed functions' addresses: the translator makes each one a function.\n  .data\n  .align 2\n  .globl guest_placed_functions\nguest_placed_functions:\n")
  foreach(p ${ARGN})
    string(REPLACE "=" ";" parts ${p})
    list(GET parts 0 fn)
    list(GET parts 1 offset)
    string(APPEND placed " . = ${offset}; KEEP(*(.text.${fn}))")
    string(APPEND words "  .word ${fn}\n")
  endforeach()
  string(REPLACE "*(.text.start)" "${placed}" ld "${ld}")
  hm_write_if_changed(${script} "${ld}")
  hm_write_if_changed(${table} "${words}")
endfunction()

# Rewrites a generated file only when its text changes, so nothing rebuilds needlessly.
function(hm_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endfunction()

# hm_guest_game(game MODULES name:path:bases:program ...): a game folder with
# the programs' modules under PSP_GAME/path and their translation (twice, for
# the byte-for-byte check) in testdata/guest/<game>/prog/gen and prog2/gen.
function(hm_guest_game game)
  cmake_parse_arguments(A "" "" "MODULES" ${ARGN})
  set(deps)
  foreach(m ${A_MODULES})
    string(REPLACE ":" ";" parts ${m})
    list(GET parts 3 program)
    list(APPEND deps ${HM_GUEST_OUT}/${program}.prx)
  endforeach()
  set(args)
  foreach(m ${A_MODULES})
    string(REGEX REPLACE ":([^:]*)$" ":${HM_GUEST_OUT}/\\1.prx" spec ${m})
    list(APPEND args ${spec})
  endforeach()
  file(GLOB translator_files ${HM_ROOT}/tools/translator/*.py)
  set(stamp ${HM_GUEST_OUT}/${game}.translated)
  add_custom_command(OUTPUT ${stamp}
    COMMAND python3 ${HM_ROOT}/tests/guest/translate_fixture.py ${HM_GUEST_OUT}/${game}
            ${HM_ROOT}/tools/translator ${HM_NID_TABLE} ${args}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${deps} ${translator_files} ${HM_NID_TABLE} ${HM_ROOT}/tests/guest/translate_fixture.py
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HM_GUEST_FIXTURES ${stamp})
endfunction()

