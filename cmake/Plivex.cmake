# One library per source directory. Every *.cpp of the directory goes into the
# library except *_test.cpp, which form the directory's test executable; globbing
# keeps the build files out of the way when a directory grows a file.
#
#   plivex_library(<name> [DEPS <libs>...] [TEST_DEPS <libs>...] [TESTS_RUN_PROGRAM])
#
# TESTS_RUN_PROGRAM: the directory's tests run the built `plivex`; only then
# does the test executable wait for the program to be linked.
function(plivex_library name)
  cmake_parse_arguments(ARG "TESTS_RUN_PROGRAM" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(tests AND PLIVEX_BUILD_TESTS)
    if(ARG_TESTS_RUN_PROGRAM)
      plivex_test_executable(${name}_test RUNS_PROGRAM ${tests})
    else()
      plivex_test_executable(${name}_test ${tests})
    endif()
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

# A test executable linked with GoogleTest and the shared test helpers. Tests
# find their fixtures through PLIVEX_TESTDATA; with RUNS_PROGRAM they find the
# program through PLIVEX_BINARY and are built after it. Unit tests leave it
# out, so that changing one library relinks its tests and not the program.
#
#   plivex_test_executable(<target> [RUNS_PROGRAM] <sources>...)
function(plivex_test_executable target)
  cmake_parse_arguments(ARG "RUNS_PROGRAM" "" "" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE plivex_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    PLIVEX_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
    PLIVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_RUNS_PROGRAM)
    target_compile_definitions(${target} PRIVATE PLIVEX_BINARY="$<TARGET_FILE:plivex>")
    add_dependencies(${target} plivex)
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()

# Adds src/<dir> when it exists, so the tree can grow a directory at a time.
function(plivex_add_directories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
