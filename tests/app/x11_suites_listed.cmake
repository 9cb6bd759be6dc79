# Fails when app_tests holds an X11 suite that tests/app/CMakeLists.txt runs under no entry.
execute_process(COMMAND ${EXE} --gtest_list_tests --gtest_filter=*X11*
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests failed (${rc})")
endif()
string(REGEX MATCHALL "[A-Za-z0-9_]+\\.\n" suites "${listing}")
foreach(line ${suites})
  string(REGEX REPLACE "\\.\n$" "" suite "${line}")
  list(FIND KNOWN "${suite}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the X11 suite ${suite} has no test entry of its own")
  endif()
endforeach()
