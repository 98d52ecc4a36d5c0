# Helpers for our libraries and tests.

# tarno_add_existing_subdirectories(<dir> ...)
# Adds each of the folders below the current one that has a CMakeLists.txt,
# so a subsystem joins the build once its folder has one.
macro(tarno_add_existing_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# tarno_library(<name> SOURCES ... [LIBS ...] [WIDGETS])
# A static library with the common settings and a precompiled Qt header.
function(tarno_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC tarno_common ${ARG_LIBS})
  tarno_precompile(${name} ${ARG_WIDGETS})
  tarno_unity(${name})
endfunction()

# Batched compiles (TARNO_UNITY, the CI preset's): a library's .cpp files are
# compiled a few at a time through generated files that include them, which
# shares the work their common headers and templates cost. CMake's own unity
# build includes the files by absolute path, so a checkout in another folder
# would miss every cached compile; ours includes them relative to the build
# folder. Files with their own compile settings (or without the precompiled
# header), and files that include X11 headers (whose macros would reach the
# next file), compile on their own.
option(TARNO_UNITY "Compile each library's files in batches" OFF)
set(TARNO_UNITY_BATCH_SIZE 8 CACHE STRING "Files per batch of TARNO_UNITY")

function(tarno_unity target)
  if(TARNO_UNITY)
    # After the rest of the folder's CMakeLists.txt, which may still set
    # properties on the target's files.
    # (The call's arguments are read when it runs, hence the EVAL.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tarno_unity_batches [[${target}]])")
  endif()
endfunction()

function(_tarno_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(paths)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(generated ${source} GENERATED)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_source_file_property(no_pch ${source} SKIP_PRECOMPILE_HEADERS)
    if(generated OR skip OR definitions OR options OR no_pch)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE path)
    file(STRINGS "${path}" x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(NOT x11)
      list(APPEND paths "${path}")
    endif()
  endforeach()

  set(folder "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
  list(LENGTH paths count)
  set(index 0)
  set(start 0)
  set(left ${count})
  # A last batch of one file stays a plain compile.
  while(left GREATER 1)
    list(SUBLIST paths ${start} ${TARNO_UNITY_BATCH_SIZE} files)
    set(content "// Generated: compiles these files as one.\n")
    foreach(path IN LISTS files)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${folder}")
      string(APPEND content "#include \"${path}\"\n")
    endforeach()
    set(batch_file "${folder}/batch_${index}.cpp")
    file(CONFIGURE OUTPUT "${batch_file}" CONTENT "${content}")
    target_sources(${target} PRIVATE "${batch_file}")
    # For GCC an included file's types are a header's: it would warn of every
    # struct of theirs that holds a type of their anonymous namespace.
    set_source_files_properties("${batch_file}" PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    set_source_files_properties(${files} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR index "${index} + 1")
    math(EXPR start "${start} + ${TARNO_UNITY_BATCH_SIZE}")
    math(EXPR left "${count} - ${start}")
  endwhile()
endfunction()

# Precompiled headers: one for the core libraries, one for the widget
# libraries and one for the tests, each built once in its own small target and
# reused by the others. Each holds the headers most of our files include, not
# whole Qt modules: a header of every Qt class costs more to load per file than
# it saves.
set(TARNO_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QLocale> <QObject> <QPointer> <QSet>
  <QString> <QStringList> <QStringView> <QTimer> <QUrl> <QUuid> <QVariant>
  <algorithm> <cmath> <functional> <memory> <optional> <utility> <vector>)
set(TARNO_PCH_WIDGETS ${TARNO_PCH_CORE}
  <QApplication> <QColor> <QDialog> <QFrame> <QHBoxLayout> <QImage> <QLabel> <QLineEdit>
  <QPainter> <QPainterPath> <QPushButton> <QScrollArea> <QStackedWidget> <QToolButton>
  <QVBoxLayout> <QWidget>)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tarno_pch.cpp" CONTENT "// The precompiled header's own translation unit.\n")

# _tarno_pch_target(<name> HEADERS ... LIBS ...)
function(_tarno_pch_target name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} STATIC "${CMAKE_BINARY_DIR}/tarno_pch.cpp")
  target_link_libraries(${name} PUBLIC tarno_common ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(TARNO_PCH_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${TARNO_PCH_LAUNCHER}")
  endif()
endfunction()

_tarno_pch_target(tarno_pch_core HEADERS ${TARNO_PCH_CORE} LIBS Qt6::Core)
_tarno_pch_target(tarno_pch_widgets HEADERS ${TARNO_PCH_WIDGETS} LIBS Qt6::Core Qt6::Gui Qt6::Widgets)

function(tarno_precompile target)
  if(ARGN)
    target_precompile_headers(${target} REUSE_FROM tarno_pch_widgets)
  else()
    target_precompile_headers(${target} REUSE_FROM tarno_pch_core)
  endif()
endfunction()

# The tests' header carries GoogleTest and the widget headers but only QtCore's
# define, so that every test can load it whichever Qt modules it links (no
# header in it asks which ones are linked). QtTest's headers do ask, so they
# stay out.
if(TARNO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  _tarno_pch_target(tarno_pch_test
    HEADERS <gtest/gtest.h> <gmock/gmock.h> ${TARNO_PCH_WIDGETS} <QElapsedTimer> <QTemporaryDir>
    LIBS Qt6::Core GTest::gtest GTest::gmock)
  target_include_directories(tarno_pch_test SYSTEM PRIVATE
    $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
endif()

set(TARNO_RUN_TEST "${CMAKE_SOURCE_DIR}/tests/support/run-test.sh")

# tarno_test(<name> SOURCES ... LIBS ... [WIDGETS] [DESKTOP] [NO_MAIN] [LABELS ...] [TIMEOUT s])
# A GoogleTest executable run by CTest with its own HOME and XDG folders.
# DESKTOP tests run on the shared Xvfb/D-Bus fixture; the others on the
# offscreen platform. WIDGETS (implied by DESKTOP) runs under a QApplication,
# the others under a QGuiApplication.
function(tarno_test name)
  cmake_parse_arguments(ARG "DESKTOP;WIDGETS;NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(main tarno_test_main)
  if(ARG_WIDGETS OR ARG_DESKTOP)
    set(main tarno_test_main_widgets)
  endif()
  if(ARG_NO_MAIN)
    set(main)
  endif()
  target_link_libraries(${name} PRIVATE tarno_common tarno_test_support ${main} ${ARG_LIBS})
  target_precompile_headers(${name} REUSE_FROM tarno_pch_test)
  set(extra)
  if(ARG_DESKTOP)
    list(APPEND extra DESKTOP)
  endif()
  if(ARG_TIMEOUT)
    list(APPEND extra TIMEOUT ${ARG_TIMEOUT})
  endif()
  tarno_add_ctest(${name} COMMAND $<TARGET_FILE:${name}> LABELS ${ARG_LABELS} ${extra})
endfunction()

# tarno_test_lock(<test> <lock>...)
# Adds resource locks to a test, keeping the ones it already holds.
function(tarno_test_lock name)
  set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK ${ARGN})
endfunction()

# tarno_add_ctest(<name> COMMAND ... [DESKTOP] [LABELS ...] [TIMEOUT s])
# Registers any command with the test wrapper.
function(tarno_add_ctest name)
  cmake_parse_arguments(ARG "DESKTOP" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  set(mode "--logic")
  set(labels ${ARG_LABELS})
  if(ARG_DESKTOP)
    set(mode "--desktop")
    list(APPEND labels gui)
  endif()
  add_test(NAME ${name}
           COMMAND ${TARNO_RUN_TEST} ${mode} --state "${CMAKE_BINARY_DIR}/test-desktop" -- ${ARG_COMMAND})
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(ARG_DESKTOP)
    # One desktop session for all of them. The program's screens also watch our
    # own processes for meeting applications, which the detector tests start.
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED desktop)
    tarno_test_lock(${name} desktop_session meeting_app_processes)
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()
