# Build conventions shared by every directory.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

set(RAVO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${RAVO_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${RAVO_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(RAVO_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)

add_compile_options(-Wall -Wextra)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_BUILD_RPATH "\$ORIGIN;\$ORIGIN/../bin")

if(RAVO_SANITIZE STREQUAL "ON" OR RAVO_SANITIZE STREQUAL "address")
  # -O1 -g1: quick to build, still gives sanitizer reports with lines.
  # float-cast-overflow: out-of-range float-to-integer conversions, which
  # -fsanitize=undefined leaves unchecked.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow -O1 -g1)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(RAVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Coverage for the libFuzzer harnesses under fuzz/ (clang only).
option(RAVO_FUZZ "Build the libFuzzer harnesses under fuzz/ (clang)" OFF)
if(RAVO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Shared libraries take the sanitizer runtime and the coverage hooks from
  # the runtime's shared form, so that they link with no symbol left open.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE RAVO_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-shared-libsan -Wl,-rpath,${RAVO_SANITIZER_RUNTIME_DIR})
endif()

# A shared library or plug-in of the system: NAME.so in bin/, hidden symbols,
# bound to its own definitions, no undefined references left.
# EXPORTS names a linker version script, for modules whose template code
# would otherwise leak unique symbols.
#   ravo_module(NAME SOURCES ... [LIBS ...] [INCLUDES ...] [EXPORTS file])
function(ravo_module name)
  cmake_parse_arguments(M "" "EXPORTS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  if(M_EXPORTS)
    target_link_options(${name} PRIVATE -Wl,--version-script=${M_EXPORTS})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${M_EXPORTS})
  endif()
  if(M_LIBS)
    target_link_libraries(${name} PRIVATE ${M_LIBS})
  endif()
  if(M_INCLUDES)
    target_include_directories(${name} PUBLIC ${M_INCLUDES})
  endif()
endfunction()

# A static engine library (no COM), position independent so modules can take it in.
#   ravo_static(NAME SOURCES ... [LIBS ...] [INCLUDES ...])
function(ravo_static name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(M_LIBS)
    target_link_libraries(${name} PUBLIC ${M_LIBS})
  endif()
  if(M_INCLUDES)
    target_include_directories(${name} PUBLIC ${M_INCLUDES})
  endif()
endfunction()

# GoogleTest's headers, parsed once for every test executable.
if(NOT TARGET ravo_gtest_pch)
  # An executable, so its header is built with the tests' own -fPIE.
  file(WRITE ${CMAKE_BINARY_DIR}/ravo_gtest_pch.cpp "int main() { return 0; }\n")
  add_executable(ravo_gtest_pch ${CMAKE_BINARY_DIR}/ravo_gtest_pch.cpp)
  set_target_properties(ravo_gtest_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_link_libraries(ravo_gtest_pch PUBLIC GTest::gtest GTest::gmock)
  target_precompile_headers(ravo_gtest_pch PUBLIC <gtest/gtest.h> <gmock/gmock.h>)
endif()

# One GoogleTest executable registered as one CTest test with its subsystem label.
#   ravo_test(NAME LABEL label SOURCES ... [LIBS ...] [FIXTURES ...] [TIMEOUT s] [ENV ...])
function(ravo_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABEL;SOURCES;LIBS;FIXTURES;ENV" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "ravo_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RAVO_TEST_BIN_DIR}
    BUILD_RPATH "${RAVO_BIN_DIR};${RAVO_TEST_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_precompile_headers(${name} REUSE_FROM ravo_gtest_pch)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "RAVO_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${name}"
          "RAVO_TEST_MEDIA=${CMAKE_BINARY_DIR}/media"
          "RAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "RAVO_BIN_DIR=${RAVO_BIN_DIR}" ${T_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${env}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()

# A test-media fixture: a script from tools/ run once by CTest before the tests
# that name the fixture.
#   ravo_media_fixture(NAME SCRIPT path [ARGS ...] LABEL label)
function(ravo_media_fixture name)
  cmake_parse_arguments(F "" "SCRIPT" "ARGS;LABEL" ${ARGN})
  add_test(NAME media_${name}
    COMMAND ${F_SCRIPT} ${CMAKE_BINARY_DIR}/media ${F_ARGS})
  set_tests_properties(media_${name} PROPERTIES FIXTURES_SETUP ${name}
    LABELS "${F_LABEL}" TIMEOUT 600)
endfunction()

# A Google Benchmark program under bench/ (built, never run by the tests).
function(ravo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT RAVO_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
    BUILD_RPATH "${RAVO_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(ravo_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT child MATCHES "^(build|\\.)" AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A host stand-in layer: one shared library NAME.so from src/**/*.cpp with
# public headers in include/, then its tests/. Skipped while src/ is empty.
#   ravo_host_library(NAME [LIBS ...] [PRIVATE_LIBS ...])
macro(ravo_host_library name)
  cmake_parse_arguments(H "" "" "LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE _host_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(_host_sources)
    add_library(${name} SHARED ${_host_sources})
    set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${H_LIBS} PRIVATE ${H_PRIVATE_LIBS})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
    ravo_add_subdirs()
  endif()
endmacro()
