# cmake [-DDIRS=<dir;dir...>] [-DFILES=<file;file...>] [-DALLOW=<header;header...>]
#       [-DSTAMP=<file>] -P QvNoQtCheck.cmake
# Fails when a source file under one of the folders, or one of the files, includes a Qt header
# or a header of the Qt-backed layers: the table library, the engine, the plain platform layer
# and the windows' models must build and run without Qt. ALLOW names headers of the Qt-backed
# layers that hold no Qt themselves ("platform_qt/look.h"), which the files may include.
cmake_policy(SET CMP0057 NEW)
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*|Qt[A-Za-z]+/[^>\"]*|qt6/[^>\"]*|platform_qt/[^>\"]*)[>\"]")
set(all_files ${FILES})
foreach(dir ${DIRS})
  file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.cc")
  list(APPEND all_files ${files})
endforeach()
set(found "")
foreach(f ${all_files})
  file(STRINGS "${f}" lines REGEX "${pattern}")
  foreach(line ${lines})
    string(REGEX MATCH "${pattern}" match "${line}")
    if(CMAKE_MATCH_1 IN_LIST ALLOW)
      continue()
    endif()
    string(APPEND found "  ${f}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Qt headers included where Qt is not allowed:\n${found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
