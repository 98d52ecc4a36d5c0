# The headless KDE session of the desktop tests: the user's keyboard through
# KWin's fake-input protocol.
find_package(PlasmaWaylandProtocols REQUIRED)
pkg_check_modules(TARNO_TEST_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
enable_language(C)
set(TARNO_FAKE_INPUT_XML ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml)
set(TARNO_TEST_PROTOCOLS_DIR ${CMAKE_CURRENT_BINARY_DIR}/protocols)
add_custom_command(
  OUTPUT ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-client-protocol.h ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNO_TEST_PROTOCOLS_DIR}
  COMMAND ${TARNO_WAYLAND_SCANNER} client-header ${TARNO_FAKE_INPUT_XML}
          ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-client-protocol.h
  COMMAND ${TARNO_WAYLAND_SCANNER} private-code ${TARNO_FAKE_INPUT_XML} ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-protocol.c
  DEPENDS ${TARNO_FAKE_INPUT_XML}
  VERBATIM)
add_executable(tarno_test_kde_keys kde/fake-keys.c ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-client-protocol.h
                                   ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-protocol.c)
target_include_directories(tarno_test_kde_keys PRIVATE ${TARNO_TEST_PROTOCOLS_DIR})
target_link_libraries(tarno_test_kde_keys PRIVATE PkgConfig::TARNO_TEST_WAYLAND)

# Proves the KDE session itself: keys, the active window, KDE's portal alone.
tarno_test(support_kde_session_test TIMEOUT 120
  SOURCES KdeSessionTest.cpp KdeSession.h PrivateSessionBus.h
  LIBS Qt6::Test)
target_compile_definitions(support_kde_session_test PRIVATE
  TARNO_KDE_KEYS="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_kde_keys>,${CMAKE_BINARY_DIR}>")
add_dependencies(support_kde_session_test tarno_test_kde_keys)
