# How the project's own code is compiled: precompiled headers, the flags of the test programs and
# the linker of the programs that are not shipped.

# Precompiled headers: the Qt, QCoro and standard headers that most sources include are parsed
# once per library (and once for all test programs) instead of once per source. Only headers of
# the system go in, never our own: a change of ours never rebuilds a precompiled header.
option(TESMO_PCH "Precompile the Qt, QCoro and standard headers of each library and of the tests" ON)
set(TESMO_PCH_CORE
  <algorithm> <chrono> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList>
  <QObject> <QPointer> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QVariantMap>)
set(TESMO_PCH_GUI <QColor> <QImage> <QPainter> <QPainterPath> <QPixmap>)
set(TESMO_PCH_WIDGETS
  <QAbstractButton> <QApplication> <QDialog> <QEvent> <QFrame> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit>
  <QMenu> <QMouseEvent> <QPushButton> <QScrollArea> <QScrollBar> <QStackedWidget> <QToolButton>
  <QVBoxLayout> <QWidget>)
set(TESMO_PCH_NETWORK <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>)
set(TESMO_PCH_QCORO <qcoro/qcorotask.h>)
set(TESMO_PCH_TESTS <gtest/gtest.h> <QSignalSpy> <QTest>)

# tesmo_precompile_headers(TARGET SETS...): precompiles the named sets (CORE GUI WIDGETS NETWORK
# QCORO TESTS) for the target's sources.
function(tesmo_precompile_headers target)
  if(NOT TESMO_PCH)
    return()
  endif()
  set(headers "")
  foreach(set ${ARGN})
    list(APPEND headers ${TESMO_PCH_${set}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The test programs' own code (tests/) is compiled without optimisation and with line tables only
# (stack traces and sanitizer reports keep their files and lines): the libraries and programs
# under test, and any of their sources a test program compiles in, keep the build type's flags.
# With TESMO_TEST_CODE_FLAGS empty the tests keep the build type's flags as well. With precompiled
# headers, all test code is compiled with -pthread (GStreamer's flags, which some tests need, have
# it; one precompiled header serves them all).
set(TESMO_TEST_CODE_FLAGS "-O0;-gline-tables-only" CACHE STRING
  "Compile flags of the test programs' own code in RelWithDebInfo builds (empty: the build type's)")
separate_arguments(tesmo_config_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
function(tesmo_test_code target)
  if(TESMO_PCH)
    target_compile_options(${target} PRIVATE -pthread)
  endif()
  if(NOT TESMO_TEST_CODE_FLAGS)
    return()
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:${TESMO_TEST_CODE_FLAGS}>)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(path MATCHES "\\.(cpp|cc)$" AND NOT in_tests EQUAL 0 AND NOT in_build EQUAL 0)
      # A source of the program under test: compiled as in its own library (after the target's
      # flags, so that its own win), without the tests' precompiled header.
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
        $<$<CONFIG:RelWithDebInfo>:${tesmo_config_flags}>)
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Debug information reduced to line tables (files, lines and function names in stack traces and
# sanitizer reports) for programs that are run, not debugged: fuzz targets and benchmarks.
function(tesmo_line_tables_only target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-gline-tables-only>)
endfunction()

# Programs that are not shipped (tests, fuzz targets, benchmarks, tools) are linked with lld when
# it is there: it links them several times faster than the default linker. The program and its
# libraries keep the default linker (their relative relocations packed, see CMakeLists.txt).
find_program(TESMO_LLD NAMES ld.lld ld.lld-14)
function(tesmo_fast_link target)
  if(TESMO_LLD)
    set_target_properties(${target} PROPERTIES TESMO_LINKER lld)
    # The libraries' own undefined symbols are resolved when they are loaded (the App's GStreamer
    # calls by the GStreamer the media library brings): the default linker finds them in the
    # libraries the libraries load, which lld does not search.
    target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--allow-shlib-undefined)
  endif()
endfunction()

# Clang stamps a precompiled header with the times of the headers it was made from, which ccache
# cannot allow for: without the stamps, a header made again from the same files is the same.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -fno-pch-timestamp)
endif()

# tesmo_targets_below(VAR DIR): every target defined in DIR and the folders below it.
function(tesmo_targets_below var dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tesmo_targets_below(below ${sub})
    list(APPEND targets ${below})
  endforeach()
  set(${var} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists: every program but the one that is shipped (tesmo-desktop) is
# linked with lld; fuzz targets (*_fuzzer and their shared *_fuzz_objects) and benchmarks (*bench*) keep line tables only.
function(tesmo_finish_targets dir)
  tesmo_targets_below(targets ${dir})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target STREQUAL "tesmo-desktop")
      tesmo_fast_link(${target})
    endif()
    if(target MATCHES "_fuzzer$|_fuzz_objects$|bench")
      tesmo_line_tables_only(${target})
    endif()
  endforeach()
endfunction()
