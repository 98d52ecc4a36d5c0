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
add_executable(tarno_test_kde_keys kde/fake-keys.c wayland/bind-global.h ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-client-protocol.h
                                   ${TARNO_TEST_PROTOCOLS_DIR}/fake-input-protocol.c)
target_include_directories(tarno_test_kde_keys PRIVATE ${TARNO_TEST_PROTOCOLS_DIR})
target_link_libraries(tarno_test_kde_keys PRIVATE PkgConfig::TARNO_TEST_WAYLAND)

# Proves the KDE session itself: keys, the active window, KDE's portal alone.
tarno_test(support_kde_session_test TIMEOUT 120
  SOURCES KdeSessionTest.cpp KdeSession.h PrivateSessionBus.h
  LIBS Qt6::Gui Qt6::DBus Qt6::Test)
target_compile_definitions(support_kde_session_test PRIVATE
  TARNO_KDE_KEYS="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_kde_keys>,${CMAKE_BINARY_DIR}>")
add_dependencies(support_kde_session_test tarno_test_kde_keys)

# A launcher's xdg-activation token, for starting a program as the desktop does.
pkg_get_variable(TARNO_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
set(TARNO_ACTIVATION_XML ${TARNO_WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml)
add_custom_command(
  OUTPUT ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-client-protocol.h
         ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNO_TEST_PROTOCOLS_DIR}
  COMMAND ${TARNO_WAYLAND_SCANNER} client-header ${TARNO_ACTIVATION_XML}
          ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-client-protocol.h
  COMMAND ${TARNO_WAYLAND_SCANNER} private-code ${TARNO_ACTIVATION_XML}
          ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-protocol.c
  DEPENDS ${TARNO_ACTIVATION_XML}
  VERBATIM)
add_executable(tarno_test_activation_token wayland/activation-token.c wayland/bind-global.h
               ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-client-protocol.h
               ${TARNO_TEST_PROTOCOLS_DIR}/xdg-activation-v1-protocol.c)
target_include_directories(tarno_test_activation_token PRIVATE ${TARNO_TEST_PROTOCOLS_DIR})
target_link_libraries(tarno_test_activation_token PRIVATE PkgConfig::TARNO_TEST_WAYLAND)
