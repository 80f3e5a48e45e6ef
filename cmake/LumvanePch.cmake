# Precompiled headers. Most of a file's compile time goes to parsing the same system headers
# (the standard library, nlohmann/json, GoogleTest, Qt); each group below parses them once and
# its targets share the result.
#
# A group's targets must compile with the flags and definitions of the group's own target
# (lumvane_pch_<group>, which links exactly the group's libraries), or GCC ignores the
# precompiled header and parses the headers again; CMake passes -Winvalid-pch, so a mismatch
# shows as a warning. The list holds system headers only: the project's own headers change
# too often, and every file still includes what it uses (LUMVANE_PCH=OFF builds without).
option(LUMVANE_PCH "Share precompiled system headers between targets" ON)

set(LUMVANE_PCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/pch_owner.cpp)

set(LUMVANE_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <system_error> <thread> <utility> <variant> <vector>)

set(LUMVANE_PCH_QT_CORE_HEADERS
  <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject> <QPointer>
  <QProcess> <QRegularExpression> <QString> <QStringList> <QTimer> <QUrl>
  <qcoro/qcorotask.h>)

set(LUMVANE_PCH_QT_WIDGETS_HEADERS
  <QAbstractButton> <QAccessible> <QAction> <QApplication> <QColor> <QFrame> <QHBoxLayout>
  <QLabel> <QLineEdit> <QListView> <QMenu> <QMessageBox> <QPainter> <QPainterPath>
  <QPlainTextEdit> <QPushButton> <QScrollArea> <QStyledItemDelegate> <QToolButton>
  <QVBoxLayout> <QWidget>)

# Shares the group's precompiled headers with the given targets.
#   engine        the engine's libraries and programs (no Qt: they use Asio)
#   engine_tests  the engine's tests and their support libraries (GoogleTest)
#   qt_core       the app's libraries without widgets (Qt Core, QCoro)
#   qt_core_tests their tests (GoogleTest)
#   qt_widgets    the app's widget libraries and the app
#   qt_widgets_tests  the widget tests (GoogleTest; not QtTest, which reads the per-target
#                 QT_TESTCASE_BUILDDIR and so cannot be shared)
function(lumvane_pch group)
  if(NOT LUMVANE_PCH)
    return()
  endif()
  set(owner lumvane_pch_${group})
  if(NOT TARGET ${owner})
    set(headers ${LUMVANE_PCH_STD_HEADERS} <nlohmann/json.hpp>)
    set(libs)
    string(REGEX REPLACE "_tests$" "" base ${group})
    if(base STREQUAL "qt_core")
      list(APPEND libs Qt6::Core QCoro6::Core)
      list(APPEND headers ${LUMVANE_PCH_QT_CORE_HEADERS})
    elseif(base STREQUAL "qt_widgets")
      list(APPEND libs Qt6::Widgets QCoro6::Core)
      list(APPEND headers ${LUMVANE_PCH_QT_CORE_HEADERS} ${LUMVANE_PCH_QT_WIDGETS_HEADERS})
    elseif(NOT base STREQUAL "engine")
      message(FATAL_ERROR "lumvane_pch: unknown group ${group}")
    endif()
    list(APPEND libs nlohmann_json::nlohmann_json)
    # A test group is its base group plus GoogleTest.
    if(NOT base STREQUAL group)
      list(APPEND libs GTest::gtest)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    add_library(${owner} OBJECT EXCLUDE_FROM_ALL ${LUMVANE_PCH_SOURCE})
    target_link_libraries(${owner} PRIVATE ${libs})
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
endfunction()
