# Precompiled headers: the standard library and Qt Core headers most units include are
# parsed once per target instead of once per unit; the test programs share one header with
# GoogleTest besides. Only outside headers go in, never the suite's own, so that a change of
# ours rebuilds no precompiled header and each unit still includes what it uses.
option(QX_PCH "Precompile the standard, Qt and GoogleTest headers" ON)

set(QX_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <string> <thread> <vector>)
set(QX_PCH_QT <QByteArray> <QDir> <QFile> <QFileInfo> <QList> <QString> <QStringList>)
set(QX_PCH_TEST ${QX_PCH_STD} ${QX_PCH_QT} <gtest/gtest.h> <gmock/gmock.h>)
set(QX_PCH_GUI ${QX_PCH_TEST} <QApplication> <QImage> <QPainter> <QWidget> <QTest>)

# Product targets share one precompiled header (built by qx_product_pch, with the release
# flags); targets that use Qt Widgets have their own with the widget headers besides.
set(QX_PCH_WIDGETS ${QX_PCH_STD} ${QX_PCH_QT} <QImage> <QPainter> <QWidget>)
function(qx_precompile_product target)
  if(NOT QX_PCH)
    return()
  endif()
  if(NOT TARGET qx_product_pch)
    add_library(qx_product_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/QxPch.cpp)
    target_link_libraries(qx_product_pch PRIVATE Qt6::Core)
    target_precompile_headers(qx_product_pch PRIVATE ${QX_PCH_STD} ${QX_PCH_QT})
  endif()
  get_target_property(_libs ${target} LINK_LIBRARIES)
  if("Qt6::Widgets" IN_LIST _libs OR "Kvl_GUI" IN_LIST _libs)
    target_precompile_headers(${target} PRIVATE ${QX_PCH_WIDGETS})
  else()
    target_precompile_headers(${target} REUSE_FROM qx_product_pch)
  endif()
endfunction()

# Every product target under a folder with at least QX_PCH_MIN_UNITS C++ units gets
# qx_precompile_product; test programs have theirs from _qx_add_test_program.
set(QX_PCH_MIN_UNITS 4)
function(qx_precompile_products dir)
  if(NOT QX_PCH)
    return()
  endif()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    qx_precompile_products(${_sub})
  endforeach()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(_has ${_t} PRECOMPILE_HEADERS)
    get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(_has OR _reuse)
      continue()
    endif()
    get_target_property(_src ${_t} SOURCES)
    set(_n 0)
    foreach(_s ${_src})
      if(_s MATCHES "\\.(cpp|cc|cxx)$")
        math(EXPR _n "${_n} + 1")
      endif()
    endforeach()
    if(_n GREATER_EQUAL QX_PCH_MIN_UNITS)
      qx_precompile_product(${_t})
    endif()
  endforeach()
endfunction()
