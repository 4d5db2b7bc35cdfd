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

# A test program of the given sources (a list) with the test kit `kit` (qx_testkit or
# qx_testkit_gui) and the libraries after it; its tests are found when ctest runs.
function(qx_add_test_program_from name kit sources)
  if(NOT QX_BUILD_TESTS OR NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${kit} ${ARGN} GTest::gtest GTest::gmock)
  qx_test_compile_options(${name})
  qx_uses_glib(_glib ${name})
  if(QX_PCH AND NOT _glib)
    if(kit STREQUAL "qx_testkit_gui")
      target_precompile_headers(${name} PRIVATE ${QX_PCH_GUI})
    else()
      target_precompile_headers(${name} REUSE_FROM qx_test_pch)
    endif()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# Test code is built for a short compile, not for speed: the product libraries it drives keep
# the release optimisation.
set(QX_TEST_OPT "-O1" CACHE STRING "Optimisation of the test programs and the test kit (Release builds)")
function(qx_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${QX_TEST_OPT}>)
endfunction()
