# cmake -DROOT=<project dir> -DFOLDER=<folder> -DALLOWED=<folders> -DPLANT=<header>
#       -DWORK=<scratch dir> -P include_check_plant.cmake
# Copies a folder as it is, checks that the include check passes on the copy with the folders its
# library may include, then plants a file in the copy that includes PLANT (a header of a layer
# that the library may not reach) and checks that the check fails and names that include.
set(check ${ROOT}/cmake/QvIncludeCheck.cmake)
file(REMOVE_RECURSE ${WORK})
file(GLOB sources ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.cpp)
file(COPY ${sources} DESTINATION ${WORK})

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DDIR=${WORK} "-DALLOWED=${ALLOWED}"
                        -P ${check}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FOLDER}/ as it is fails the include check:\n${err}")
endif()

file(WRITE ${WORK}/planted.h "#pragma once\n#include \"${PLANT}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DDIR=${WORK} "-DALLOWED=${ALLOWED}"
                        -P ${check}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK})
if(rc EQUAL 0)
  message(FATAL_ERROR "${FOLDER}/ with an include of ${PLANT} passes the include check")
endif()
string(FIND "${err}" "planted.h: #include \"${PLANT}\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the include check failed, but not on the planted include:\n${err}")
endif()
string(REGEX MATCHALL "\\.(h|cpp): #include" named "${err}")
list(LENGTH named count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the include check named more than the planted include:\n${err}")
endif()
