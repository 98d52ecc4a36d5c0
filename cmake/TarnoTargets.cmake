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
endfunction()

# Two precompiled headers serve every library: one for the core libraries and
# one for the widget libraries. Each is built once, in its own small target.
file(WRITE "${CMAKE_BINARY_DIR}/tarno_pch.cpp" "// The precompiled header's own translation unit.\n")
add_library(tarno_pch_core STATIC "${CMAKE_BINARY_DIR}/tarno_pch.cpp")
target_link_libraries(tarno_pch_core PUBLIC tarno_common Qt6::Core)
target_precompile_headers(tarno_pch_core PRIVATE <QtCore>)
add_library(tarno_pch_widgets STATIC "${CMAKE_BINARY_DIR}/tarno_pch.cpp")
target_link_libraries(tarno_pch_widgets PUBLIC tarno_common Qt6::Core Qt6::Gui Qt6::Widgets)
target_precompile_headers(tarno_pch_widgets PRIVATE <QtCore> <QtGui> <QtWidgets>)

function(tarno_precompile target)
  if(ARGN)
    target_precompile_headers(${target} REUSE_FROM tarno_pch_widgets)
  else()
    target_precompile_headers(${target} REUSE_FROM tarno_pch_core)
  endif()
endfunction()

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
