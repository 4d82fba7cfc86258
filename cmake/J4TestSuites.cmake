# j4_add_test_suites(<target> [ENVIRONMENT <var>=<value>...] [PROPERTIES <name> <value>...])
#
# Registers each GoogleTest suite of the test program <target> as one CTest
# test that runs the whole suite in one process
# (`<program> --gtest_filter=<Suite>.*`), named `<Suite>` (a parameterised suite
# keeps its prefix: `Cases/RelayCallFailureTest`). A process per suite rather
# than per test: starting a sanitizer-built test program costs far more than
# most tests take. A failing suite's output names each failed test.
#
# The suites are listed when ctest starts, not at build time: running a freshly
# linked program inside a parallel build can fail with "Text file busy". The
# list is kept beside the program and made again only when the program (or
# the settings here) is newer.
function(j4_add_test_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT;PROPERTIES" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # Each list travels as one bracket argument, an item a line.
  list(JOIN ARG_PROPERTIES "\n" properties)
  list(JOIN ARG_ENVIRONMENT "\n" environment)
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(J4_SUITES_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(J4_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(J4_SUITES_LIST_FILE [==[${list_file}]==])
set(J4_SUITES_INCLUDE_FILE [==[${include_file}]==])
set(J4_SUITES_PROPERTIES [==[${properties}]==])
set(J4_SUITES_ENVIRONMENT [==[${environment}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/j4_list_test_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
