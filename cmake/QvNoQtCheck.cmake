# cmake [-DDIRS=<dir;dir...>] [-DFILES=<file;file...>] [-DSTAMP=<file>] -P QvNoQtCheck.cmake
# Fails when a source file under one of the folders, or one of the files, includes a Qt header
# or a header of the Qt-backed layers: the table library, the engine, the plain platform layer
# and the models under the windows must build and run without Qt.
set(pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*|Qt[A-Za-z]+/[^>\"]*|qt6/[^>\"]*|platform_qt/[^>\"]*)[>\"]")
set(found "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.cpp" "${dir}/*.cc")
  list(APPEND FILES ${files})
endforeach()
foreach(f ${FILES})
  file(STRINGS "${f}" lines REGEX "${pattern}")
  foreach(line ${lines})
    string(APPEND found "  ${f}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Qt headers included where Qt is not allowed:\n${found}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
