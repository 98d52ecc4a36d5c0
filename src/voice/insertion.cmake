# Text insertion: the clipboard and the paste keys (XTEST on X11, the
# compositor's virtual keyboard or the desktop portal on Wayland).
find_package(Qt6 REQUIRED COMPONENTS DBus)
find_program(TARNO_WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_check_modules(TARNO_VOICE_WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
set(TARNO_VIRTUAL_KEYBOARD_XML ${CMAKE_CURRENT_SOURCE_DIR}/protocols/virtual-keyboard-unstable-v1.xml)
set(TARNO_PROTOCOLS_DIR ${CMAKE_CURRENT_BINARY_DIR}/protocols)
add_custom_command(
  OUTPUT ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-client-protocol.h
         ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNO_PROTOCOLS_DIR}
  COMMAND ${TARNO_WAYLAND_SCANNER} client-header ${TARNO_VIRTUAL_KEYBOARD_XML}
          ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-client-protocol.h
  COMMAND ${TARNO_WAYLAND_SCANNER} private-code ${TARNO_VIRTUAL_KEYBOARD_XML}
          ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-protocol.c
  DEPENDS ${TARNO_VIRTUAL_KEYBOARD_XML}
  VERBATIM)
list(APPEND TARNO_VOICE_SOURCES
  ClipboardAccess.h
  PasteKeyPoster.cpp PasteKeyPoster.h
  QtClipboardAccess.cpp QtClipboardAccess.h
  RemoteDesktopPasteKeyPoster.cpp RemoteDesktopPasteKeyPoster.h
  TerminalWindows.cpp TerminalWindows.h
  TextInsertionService.cpp TextInsertionService.h
  TextMetrics.cpp TextMetrics.h
  WaylandPasteKeyPoster.cpp WaylandPasteKeyPoster.h
  WlCopyClipboardAccess.cpp WlCopyClipboardAccess.h
  ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-client-protocol.h
  X11PasteKeyPoster.cpp X11PasteKeyPoster.h)
# The scanner's interface tables are C; they build on their own.
enable_language(C)
add_library(tarno_wayland_protocols STATIC ${TARNO_PROTOCOLS_DIR}/virtual-keyboard-unstable-v1-protocol.c)
target_link_libraries(tarno_wayland_protocols PRIVATE PkgConfig::TARNO_VOICE_WAYLAND)
set_target_properties(tarno_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
list(APPEND TARNO_VOICE_LIBS Qt6::DBus PkgConfig::TARNO_VOICE_WAYLAND tarno_wayland_protocols)
