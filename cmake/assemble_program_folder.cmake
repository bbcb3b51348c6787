# Run at build time (cmake -P): copies what ships beside the program into HM_DIST.
if(NOT EXISTS ${HM_DEPS}/tcc-win/tcc/libtcc.dll)
  message(FATAL_ERROR "libtcc.dll missing in ${HM_DEPS}/tcc-win: run scripts/deps.sh")
endif()
file(COPY ${HM_DEPS}/tcc-win/tcc DESTINATION ${HM_DIST})
# FFmpeg's decoders sit beside the program, where the loader looks first.
if(NOT EXISTS ${HM_DEPS}/ffmpeg-win/bin/avcodec-59.dll)
  message(FATAL_ERROR "avcodec-59.dll missing in ${HM_DEPS}/ffmpeg-win: run scripts/deps.sh")
endif()
file(COPY ${HM_DEPS}/ffmpeg-win/bin/avcodec-59.dll ${HM_DEPS}/ffmpeg-win/bin/avutil-57.dll DESTINATION ${HM_DIST})
file(COPY ${HM_ROOT}/include DESTINATION ${HM_DIST})
# What the mods folder's README points modders to: the plug-in header, the
# sample plug-in's source and the guide.
file(COPY ${HM_ROOT}/plugins/sdk ${HM_ROOT}/plugins/src DESTINATION ${HM_DIST}/plugins)
file(COPY ${HM_ROOT}/docs/MODS.md DESTINATION ${HM_DIST}/docs)
file(MAKE_DIRECTORY ${HM_DIST}/tools/translator)
file(COPY ${HM_ROOT}/tools/translator DESTINATION ${HM_DIST}/tools
     PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
# The NID table is generated at build time from the names the program registers.
file(COPY ${HM_NID_TABLE} DESTINATION ${HM_DIST}/tools/translator)

# The version text is a hash of the translator's sources, so a changed translator
# makes every earlier translation stale.
file(GLOB_RECURSE translator_files RELATIVE ${HM_ROOT}/tools/translator
     ${HM_ROOT}/tools/translator/*.py ${HM_ROOT}/tools/translator/*.tsv ${HM_ROOT}/include/*.h)
list(SORT translator_files)
set(all "")
foreach(f ${translator_files})
  file(SHA256 ${HM_ROOT}/tools/translator/${f} h)
  string(APPEND all "${f}:${h}\n")
endforeach()
file(SHA256 ${HM_NID_TABLE} h)
string(APPEND all "nid_names.tsv:${h}\n")
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
set(version_file ${HM_DIST}/tools/translator_version.txt)
set(old "")
if(EXISTS ${version_file})
  file(READ ${version_file} old)
endif()
if(NOT old STREQUAL "vantor-${version}\n")
  file(WRITE ${version_file} "vantor-${version}\n")
endif()
