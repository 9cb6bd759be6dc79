# Helpers shared by the folders' CMakeLists.

# qv_library(<name> DEPS <targets...>)
# A static library of every .cpp in the calling folder (sub-folders excluded).
# The project root is on the include path, so headers are included as
# "xbase/file/file4.h", "ztdb/util/ztstr.h" and so on.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# qv_link_check(<library>)
# An executable, built with everything else, that links the whole of <library>
# (every object, needed or not) and otherwise only the libraries it names as its
# dependencies. A call from <library> into a library it may not use is then an
# undefined symbol, and the build stops at that link.
function(qv_link_check library)
  set(main ${PROJECT_BINARY_DIR}/qv_link_check_main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(${library}_link_check ${main})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# qv_include_check(<library>)
# A build step that <library> waits for: it reads the calling folder's sources and headers and
# fails when one includes a project header from a folder that is neither the calling folder nor
# the folder of a library that <library> links, directly or through its dependencies. So an
# include of a layer above, which the link check misses when it only names a type, stops the
# build as an upward call does. The folders a layer may include are those its DEPS name.
function(qv_include_check library)
  file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(allowed ${own})
  set(pending ${library})
  set(seen "")
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    list(APPEND allowed ${dir})
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES allowed)
  # A folder allows its sub-folders: those of a library's own layers need not be named again.
  set(folders ${allowed})
  foreach(dir ${folders})
    foreach(outer ${folders})
      string(FIND "${dir}" "${outer}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM allowed ${dir})
      endif()
    endforeach()
  endforeach()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}_include_check.stamp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/QvIncludeCheck.cmake)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}
            "-DALLOWED=${allowed}" -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking that ${own}/ includes only the folders ${library} links"
    VERBATIM)
  add_custom_target(${library}_include_check ALL DEPENDS ${stamp})
  add_dependencies(${library} ${library}_include_check)
  # Kept for the tests that plant a wrong-way include in a copy of the folder.
  set_target_properties(${library} PROPERTIES QV_INCLUDE_ALLOWED "${allowed}")
endfunction()

# qv_test_headers(<target> <headers...> [LIBS <libraries...>])
# The precompiled headers that test folders reuse, built once (a library of one empty source
# with the same options as the tests that reuse it).
function(qv_test_headers target)
  if(TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers of the tests.\n")
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock Threads::Threads ${ARG_LIBS})
  target_precompile_headers(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  qv_test_compile_options(${target})
endfunction()

# The options that a test folder and the precompiled headers it reuses must agree on: code for
# a shared object, as Qt asks of whatever uses it (the precompiled headers are compiled in a
# library, and every folder must match them whether or not it reaches Qt), no optimisation in
# checked builds, and none of the test library's per-folder macros (nothing here looks for test
# data through them).
function(qv_test_compile_options target)
  target_compile_options(${target} PRIVATE -fPIC)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
  # Sources compiled together are included by the compiler's own source: it then takes a test
  # fixture in an unnamed namespace for one declared in a header.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(QV_SANITIZE OR QV_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# qv_test_folder(<name> DEPS <targets...> [OWN_MAIN] [ENVIRONMENT <VAR=value...>]
#                [EXCLUDE <gtest patterns...>])
# One GoogleTest executable of every .cpp in the calling folder, registered with CTest as
# one test per GoogleTest suite (QvSuiteTests.cmake). A test whose
# name starts with LONG_ (TEST(Suite, LONG_Name), marked on purpose the way
# GoogleTest marks DISABLED_ tests) gets the CTest label "long"; scripts/test
# leaves those out unless asked (scripts/test --long). No other name is
# matched, so a test about long keys or long fields runs with the rest.
# OWN_MAIN: the folder brings its own main() (GoogleTest's is not linked).
# ENVIRONMENT: variables set for every test. EXCLUDE: tests the folder
# registers itself (for example under another command); they are not discovered.
function(qv_test_folder name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS;ENVIRONMENT;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  set(gtest_libs GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    list(APPEND gtest_libs GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${gtest_libs} Threads::Threads)
  # Test sources are most of the build: every folder shares one parse of the test framework (and
  # of Qt where it tests windows), and in the checked builds they are not optimised: the code
  # under test keeps its own -O2, and -O1 doubled the time of every test source under the
  # sanitizers.
  if("Qt6::Test" IN_LIST ARG_DEPS OR "qv_testsupport_qt" IN_LIST ARG_DEPS)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    qv_test_headers(qv_test_headers_qt <gtest/gtest.h> <gmock/gmock.h> <QtCore/QtCore>
                    <QtGui/QtGui> <QtWidgets/QtWidgets> <QtTest/QtTest> LIBS Qt6::Widgets Qt6::Test)
    target_precompile_headers(${name} REUSE_FROM qv_test_headers_qt)
  else()
    qv_test_headers(qv_test_headers <gtest/gtest.h> <gmock/gmock.h>)
    target_precompile_headers(${name} REUSE_FROM qv_test_headers)
  endif()
  qv_test_compile_options(${name})
  # Several test sources are compiled as one: each source otherwise pays again for loading the
  # precompiled headers and for the engine's own headers. So names at file scope (an unnamed
  # namespace included) must differ between the sources of one folder: shared ones go in a header.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(QV_SANITIZE)
    # Each suite runs in a process of its own: a position-independent executable of this size
    # spent a third of every start relocating the sanitizer's pointers to its globals.
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  target_compile_definitions(${name} PRIVATE
    QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Tests are registered when CTest runs, from the executable's own list (QvSuiteTests.cmake).
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(QV_EXE [==[$<TARGET_FILE:${name}>]==])
set(QV_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QV_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(QV_ENV [==[${ARG_ENVIRONMENT}]==])
set(QV_EXCLUDE [==[${ARG_EXCLUDE}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/QvSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# qv_no_qt_check(<library> [FILES <files...>] [ALLOW <headers...>])
# A build step that <library> waits for: it fails when one of the files (by default every
# source and header of the calling folder) includes a Qt header or one of platform_qt/, except
# the platform_qt headers named in ALLOW, which hold no Qt themselves. For the libraries and
# models that must build without Qt, such as the models under the windows.
function(qv_no_qt_check library)
  cmake_parse_arguments(ARG "" "" "FILES;ALLOW" ${ARGN})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(files ${ARG_FILES})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}_no_qt_check.stamp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/QvNoQtCheck.cmake)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files}" "-DALLOW=${ARG_ALLOW}" -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking that ${library} includes no Qt header"
    VERBATIM)
  add_custom_target(${library}_no_qt_check ALL DEPENDS ${stamp})
  add_dependencies(${library} ${library}_no_qt_check)
endfunction()
