# One library per source directory. Every *.cpp of the directory goes into the
# library except *_test.cpp, which form the directory's test executable; globbing
# keeps the build files out of the way when a directory grows a file.
#
#   plivex_library(<name> [DEPS <libs>...] [TEST_DEPS <libs>...] [TESTS_RUN_PROGRAM]
#                  [TEST_SHARDS <n>] [NOT_UNITY <files>...] [THREAD_TESTS <files>...])
#
# TESTS_RUN_PROGRAM: the directory's tests run the built `plivex`; only then
# does the test executable wait for the program to be linked.
# TEST_SHARDS: how many processes share the directory's tests (default 1; see
# plivex_test_executable).
# NOT_UNITY: sources (library or test) compiled on their own, outside the
# unity batches, because a name in their anonymous namespace is also defined
# by another source of the directory.
# THREAD_TESTS: the directory's tests that run its code on several threads.
# The ThreadSanitizer tree (PLIVEX_SANITIZE=thread) builds only these, as the
# directory's test executable, and of the libraries only those they link;
# TEST_DEPS, which serve the directory's other tests, are left out there.
function(plivex_library name)
  cmake_parse_arguments(ARG "TESTS_RUN_PROGRAM" "TEST_SHARDS"
                        "DEPS;TEST_DEPS;NOT_UNITY;THREAD_TESTS" ${ARGN})
  if(ARG_NOT_UNITY)
    set_source_files_properties(${ARG_NOT_UNITY} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  set(exclude "")
  if(PLIVEX_THREAD_CHECK)
    set(exclude EXCLUDE_FROM_ALL)
    list(TRANSFORM ARG_THREAD_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(tests ${ARG_THREAD_TESTS})
    set(ARG_TEST_SHARDS 1)
    set(ARG_TEST_DEPS "")
  endif()

  if(sources)
    add_library(${name} STATIC ${exclude} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(tests AND PLIVEX_BUILD_TESTS)
    if(NOT ARG_TEST_SHARDS)
      set(ARG_TEST_SHARDS 1)
    endif()
    set(runs_program "")
    if(ARG_TESTS_RUN_PROGRAM)
      set(runs_program RUNS_PROGRAM)
    endif()
    plivex_test_executable(${name}_test ${runs_program} SHARDS ${ARG_TEST_SHARDS} ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS})
  endif()
endfunction()

# A test executable linked with GoogleTest and the shared test helpers. Tests
# find their fixtures through PLIVEX_TESTDATA; with RUNS_PROGRAM they find the
# program through PLIVEX_BINARY and are built after it. Unit tests leave it
# out, so that changing one library relinks its tests and not the program.
#
#
# SHARDS <n>: the cases run in n processes (GoogleTest's own sharding), each a
# CTest test `<target>/<i>of<n>`. Without it, every case is a CTest test of
# its own. A sanitized test executable costs about half a CPU-second to start
# and stop (registering and leak-scanning its instrumented globals), far more
# than a unit test case itself, so unit tests run in few processes; the
# end-to-end cases, seconds each, run one a process to spread over the cores.
#
#   plivex_test_executable(<target> [RUNS_PROGRAM] [SHARDS <n>] <sources>...)
function(plivex_test_executable target)
  cmake_parse_arguments(ARG "RUNS_PROGRAM" "SHARDS" "" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE plivex_testing GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    PLIVEX_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
    PLIVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(ARG_RUNS_PROGRAM)
    target_compile_definitions(${target} PRIVATE PLIVEX_BINARY="$<TARGET_FILE:plivex>")
    add_dependencies(${target} plivex)
  endif()
  if(PLIVEX_THREAD_CHECK)
    # A race found fails the run at its end (ThreadSanitizer's exit status),
    # after every case has had its say.
    add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=second_deadlock_stack=1")
  elseif(ARG_SHARDS)
    # A shard none of whose cases ran (each skipped) shows as skipped, not
    # passed. Only when nothing passed and nothing failed: CTest lets a
    # matching skip pattern outweigh a failing exit status, and a shard with
    # one skipped case among passing ones did run its checks. GoogleTest's
    # summary ends with the list of skipped cases unless a failure follows.
    set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\] [^\n]*\n)+$")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      add_test(NAME ${target}/${number}of${ARG_SHARDS} COMMAND ${target}
               WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target}/${number}of${ARG_SHARDS} PROPERTIES
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
        SKIP_REGULAR_EXPRESSION "${all_skipped}")
    endforeach()
  else()
    # NO_PRETTY_VALUES: a parameterised case is named `Suite/Case.Test/param`
    # without the `  # GetParam() = ...` comment; CTest's cost file splits
    # names at blanks, so with the comment such a case never got a recorded
    # time and always started last.
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 120
      NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endif()
endfunction()

# Adds src/<dir> when it exists, so the tree can grow a directory at a time.
function(plivex_add_directories)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
