# Sources of a folder: its *.cpp and those of its area subfolders, never tests/.
function(qx_collect_sources out dir)
  file(GLOB_RECURSE _all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _all EXCLUDE REGEX "/tests/")
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# Test executable of a folder: every tests/*.cpp, with the shared test main.
# Extra libraries follow the target name.
function(qx_add_tests name)
  _qx_add_test_program(${name} qx_testkit ${ARGN})
endfunction()

# The same for widget tests: the offscreen test main with a fixed font and pixel helpers.
function(qx_add_gui_tests name)
  _qx_add_test_program(${name} qx_testkit_gui ${ARGN})
endfunction()

function(_qx_add_test_program name kit)
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  qx_add_test_program_from(${name} ${kit} "${_tests}" ${ARGN})
endfunction()

# Test programs are compiled in unity batches of this many files: most of a test unit's time
# goes to the headers, which a batch parses once. File-local names of the files of one batch
# share a unit, so each test file keeps its helpers in a namespace of its own; a program
# whose files cannot share a unit passes NO_UNITY after its name. 0 or 1: one unit per file.
set(QX_TEST_UNITY_BATCH 6 CACHE STRING "Test files compiled together in one unit (0: unity builds off)")
# Files named in cmake/QxTestsAlone.txt (paths from the source root) stay units of their own.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/QxTestsAlone.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/QxTestsAlone.txt QX_TESTS_ALONE REGEX "^[^#]")

# A test program of the given sources (a list) with the test kit `kit` (qx_testkit or
# qx_testkit_gui) and the libraries after it; its tests are found when ctest runs.
# NO_UNITY among the libraries: each file is a unit of its own.
function(qx_add_test_program_from name kit sources)
  if(NOT QX_BUILD_TESTS OR NOT sources)
    return()
  endif()
  set(_libs ${ARGN})
  set(_unity ON)
  if("NO_UNITY" IN_LIST _libs)
    list(REMOVE_ITEM _libs NO_UNITY)
    set(_unity OFF)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${kit} ${_libs} GTest::gtest GTest::gmock)
  qx_test_compile_options(${name})
  # SDL2 adds -D_REENTRANT (a no-op for C++ on glibc); a define that differs from the shared
  # header's makes GCC skip that header, so every test program and the header define it.
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  if(_unity AND QX_TEST_UNITY_BATCH GREATER 1)
    foreach(_src ${sources})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
      if(_rel IN_LIST QX_TESTS_ALONE)
        set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${QX_TEST_UNITY_BATCH})
    # A test fixture deriving from a type of the file's anonymous namespace is fine in a
    # file of its own; GCC only warns once the file is included into a batch.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  qx_uses_glib(_glib ${name})
  if(QX_PCH AND NOT _glib)
    if(kit STREQUAL "qx_testkit_gui")
      qx_gui_test_pch_options(${name})
      target_precompile_headers(${name} REUSE_FROM qx_gui_test_pch)
    else()
      target_precompile_headers(${name} REUSE_FROM qx_test_pch)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# Qt Test defines the test's build and source folders for QFINDTESTDATA, which no test here
# uses; they differ per folder and would make GCC refuse the shared widget-test header.
function(qx_gui_test_pch_options target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# Test code is built for a short compile, not for speed: the product libraries it drives keep
# the release optimisation.
set(QX_TEST_OPT "-O1" CACHE STRING "Optimisation of the test programs and the test kit (Release builds)")
function(qx_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${QX_TEST_OPT}>)
endfunction()
