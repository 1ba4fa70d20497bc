# osmira_add_module(<name> [SUBDIR <dir>] EXPORTS <sym>... SOURCES <src>... [LIBS <lib>...])
#
# Builds one deliverable as <runtime>/[<dir>/]<name>.so (no "lib" prefix) with hidden
# visibility, symbolic binding, private copies of every static library it links, and a
# version script that makes exactly the listed functions global. The list is recorded so
# the export test can compare it with the dynamic symbol table of the built file.
set_property(GLOBAL PROPERTY OSMIRA_MODULES "")

function(osmira_add_module name)
  cmake_parse_arguments(M "" "SUBDIR" "EXPORTS;SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set(outdir ${OSMIRA_RUNTIME_DIR})
  if(M_SUBDIR)
    set(outdir ${OSMIRA_RUNTIME_DIR}/${M_SUBDIR})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(body "{\n  global:\n")
  foreach(sym ${M_EXPORTS})
    string(APPEND body "    ${sym};\n")
  endforeach()
  string(APPEND body "  local:\n    *;\n};\n")
  file(WRITE ${script} "${body}")
  target_compile_options(${name} PRIVATE -fno-gnu-unique)
  target_link_options(${name} PRIVATE
    -Wl,-Bsymbolic -Wl,--exclude-libs,ALL -Wl,--no-undefined
    -Wl,--version-script=${script})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  if(M_LIBS)
    target_link_libraries(${name} PRIVATE ${M_LIBS})
  endif()
  string(REPLACE ";" "," joined "${M_EXPORTS}")
  set_property(GLOBAL APPEND PROPERTY OSMIRA_MODULES "${name}=$<TARGET_FILE:${name}>=${joined}")
endfunction()

# Exit code of a test program whose cases were skipped and none failed (tests/support/
# test_main.cpp); CTest reports such a program as skipped (the automake convention, 77).
set(OSMIRA_TEST_SKIP_CODE 77)

# osmira_add_gtest(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...] [DEPENDS <target>...])
# One GoogleTest program registered with CTest as one test; a program that skipped any of
# its cases (and failed none) is reported as skipped, not as passed.
function(osmira_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(OSMIRA_UNITY_TESTS)
    # One translation unit per test program: the headers are compiled once, not once per
    # source (about half the suite's build time).
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest osmira_gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    OSMIRA_RUNTIME_DIR="${OSMIRA_RUNTIME_DIR}"
    OSMIRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OSMIRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(OSMIRA_SANITIZE)
    # Test sources are mostly assertion macros: unoptimised they compile about three times
    # faster, and the code under test keeps its -O1 build.
    target_compile_options(${name} PRIVATE -O0)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
    # The same for the Release suite: the code under test keeps its -O3 build, the test
    # bodies (and the reference computations in them) build at -O1.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  # One CTest entry per program: each program runs all its tests in one process, which
  # keeps the sanitized suite fast (process start-up under the sanitizers dominates
  # otherwise). GoogleTest's own output names every test and every failure.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${OSMIRA_TEST_SKIP_CODE})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# OSMIRA_ONLY: an optional list of source-relative folders (e.g. "tests/platform;DOZ/voicedb")
# that restricts which optional folders are configured, so one part can be built while
# another is half-written. A folder is kept when it lies on the path to a listed folder or
# inside one. platform/, shared/ and tests/support are always kept.
set(OSMIRA_ONLY "" CACHE STRING "Configure only these folders (empty: everything)")

function(osmira_add_subdirs)
  file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt)
      continue()
    endif()
    if(here STREQUAL "")
      set(rel ${sub})
    else()
      set(rel ${here}/${sub})
    endif()
    set(keep FALSE)
    if(OSMIRA_ONLY STREQUAL "")
      set(keep TRUE)
    endif()
    foreach(only ${OSMIRA_ONLY})
      string(FIND "${only}/" "${rel}/" a)
      string(FIND "${rel}/" "${only}/" b)
      if(a EQUAL 0 OR b EQUAL 0)
        set(keep TRUE)
      endif()
    endforeach()
    if(keep)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, in sorted order.
function(osmira_add_all_subdirs)
  cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT entries)
  set(subs "")
  foreach(e ${entries})
    if(NOT e IN_LIST A_EXCEPT AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${e})
      list(APPEND subs ${e})
    endif()
  endforeach()
  osmira_add_subdirs(${subs})
endfunction()
