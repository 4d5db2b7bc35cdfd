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
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE ${kit} ${ARGN} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
