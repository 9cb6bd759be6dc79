# Included by CTest (through the TEST_INCLUDE_FILES of a test folder): registers one CTest test
# per GoogleTest suite of an executable, each running that suite's tests in one process, and one
# test per LONG_ test, labelled "long". A test process with the sanitizers costs about half a
# second to start and end, more than most tests take, so tests of a suite share one.
#
# Set by the caller: QV_EXE (the test executable), QV_DIR (the folder the tests run in),
# QV_LIST (a file for the generated registrations), QV_ENV (environment, a list of VAR=value),
# QV_EXCLUDE (GoogleTest patterns of tests registered otherwise).
if(NOT EXISTS "${QV_EXE}")
  add_test("${QV_EXE}_NOT_BUILT" "${QV_EXE}")
  return()
endif()

if(NOT EXISTS "${QV_LIST}" OR "${QV_EXE}" IS_NEWER_THAN "${QV_LIST}")
  execute_process(COMMAND "${QV_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${QV_DIR}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${QV_EXE} failed (${rc}):\n${listing}")
  endif()

  # GoogleTest patterns as regular expressions: '*' any text, '?' one character.
  set(excluded "")
  foreach(pattern ${QV_EXCLUDE})
    string(REPLACE "." "\\." re "${pattern}")
    string(REPLACE "*" ".*" re "${re}")
    string(REPLACE "?" "." re "${re}")
    list(APPEND excluded "^${re}$")
  endforeach()

  set(out "")
  set(env "${QV_ENV}")  # a list: the property takes one variable per element
  macro(flush_suite)
    if(suite AND tests)
      list(JOIN tests ":" filter)
      string(APPEND out "add_test([==[${suite}]==] [==[${QV_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${QV_DIR}]==]"
        " TIMEOUT 1200 ENVIRONMENT [==[${env}]==])\n")
    endif()
  endmacro()
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(tests "")
  foreach(line ${lines})
    if(line MATCHES "^([^ #][^ ]*)\\.")
      flush_suite()
      set(suite "${CMAKE_MATCH_1}")
      set(tests "")
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      set(full "${suite}.${CMAKE_MATCH_1}")
      set(skip FALSE)
      foreach(re ${excluded})
        if(full MATCHES "${re}")
          set(skip TRUE)
        endif()
      endforeach()
      if(skip)
      elseif(CMAKE_MATCH_1 MATCHES "^LONG_")
        string(APPEND out "add_test([==[long.${full}]==] [==[${QV_EXE}]==] [==[--gtest_filter=${full}]==])\n"
          "set_tests_properties([==[long.${full}]==] PROPERTIES WORKING_DIRECTORY [==[${QV_DIR}]==]"
          " LABELS long TIMEOUT 3600 ENVIRONMENT [==[${env}]==])\n")
      else()
        list(APPEND tests "${full}")
      endif()
    endif()
  endforeach()
  flush_suite()
  file(WRITE "${QV_LIST}" "${out}")
endif()
include("${QV_LIST}")
