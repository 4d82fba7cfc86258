# Run by ctest (from the include file j4_add_test_suites generates): lists the
# suites of one test program and adds a test for each. See J4TestSuites.cmake.

if(NOT EXISTS "${J4_SUITES_PROGRAM}")
  # Not built (a preset that builds only some test programs): nothing to run.
  return()
endif()

if(NOT EXISTS "${J4_SUITES_LIST_FILE}" OR "${J4_SUITES_PROGRAM}" IS_NEWER_THAN "${J4_SUITES_LIST_FILE}"
   OR "${J4_SUITES_INCLUDE_FILE}" IS_NEWER_THAN "${J4_SUITES_LIST_FILE}")
  execute_process(
    COMMAND "${J4_SUITES_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${J4_SUITES_DIR}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${J4_SUITES_PROGRAM} failed (${status}):\n${listing}\n${errors}")
  endif()

  string(REPLACE "\n" ";" properties "${J4_SUITES_PROPERTIES}")
  set(property_text "")
  foreach(item IN LISTS properties)
    string(APPEND property_text " [==[${item}]==]")
  endforeach()
  if(NOT J4_SUITES_ENVIRONMENT STREQUAL "")
    string(REPLACE "\n" ";" environment "${J4_SUITES_ENVIRONMENT}")
    string(APPEND property_text " ENVIRONMENT [==[${environment}]==]")
  endif()

  set(script "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with '.', a typed suite's
    # with a comment naming its type: "Suite/0.  # TypeParam = int".
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${suite}]==] [==[${J4_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${J4_SUITES_DIR}]==]"
        "${property_text})\n")
    endif()
  endforeach()
  file(WRITE "${J4_SUITES_LIST_FILE}" "${script}")
endif()

include("${J4_SUITES_LIST_FILE}")
