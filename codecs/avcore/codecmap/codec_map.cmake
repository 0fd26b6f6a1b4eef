# A codec map file written at build time beside the modules: each subtype of
# LIST ("GUID NAME" lines) with the installed FFmpeg's AV_CODEC_ID_NAME.
#   ravo_codec_map(TARGET name LIST file OUTPUT file)
include_guard(GLOBAL)


function(ravo_codec_map)
  cmake_parse_arguments(C "" "TARGET;LIST;OUTPUT" "" ${ARGN})
  pkg_check_modules(RAVO_MAPGEN_FFMPEG REQUIRED libavcodec)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${C_LIST})
  file(STRINGS ${C_LIST} lines)
  set(rows "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9A-Fa-f-]+)[ \t]+([A-Z0-9_]+)[ \t]*$")
      string(APPEND rows "{\"${CMAKE_MATCH_1}\", AV_CODEC_ID_${CMAKE_MATCH_2}},\n")
    endif()
  endforeach()
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}_gen)
  file(CONFIGURE OUTPUT ${gen}/codec_map_rows.inc CONTENT "${rows}")
  add_executable(${C_TARGET}_mapgen ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mapgen.cpp)
  target_include_directories(${C_TARGET}_mapgen PRIVATE ${gen} ${RAVO_MAPGEN_FFMPEG_INCLUDE_DIRS})
  target_compile_definitions(${C_TARGET}_mapgen PRIVATE __STDC_CONSTANT_MACROS)
  set_target_properties(${C_TARGET}_mapgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${gen})
  add_custom_command(OUTPUT ${C_OUTPUT}
    COMMAND ${C_TARGET}_mapgen ${C_OUTPUT}
    DEPENDS ${C_TARGET}_mapgen
    COMMENT "Writing the codec map ${C_OUTPUT}")
  add_custom_target(${C_TARGET} ALL DEPENDS ${C_OUTPUT})
endfunction()
