tarno_test(voice_text_insertion_test
  SOURCES TextInsertionServiceTest.cpp
  LIBS tarno_voice Qt6::Test)
# The wl-copy clipboard, with a stand-in wl-copy on PATH.
tarno_test(voice_wl_copy_clipboard_test
  SOURCES WlCopyClipboardAccessTest.cpp
  LIBS tarno_voice Qt6::Test)
# The desktop portal's paste keys, against a stand-in for a newer portal
# frontend on a bus of the test's own.
tarno_test(voice_remote_desktop_test
  SOURCES RemoteDesktopPasteKeyPosterTest.cpp
  LIBS tarno_voice Qt6::DBus Qt6::Test)
# The other application a paste lands in: a window with one text field.
add_executable(voice_paste_target PasteTarget.cpp)
target_link_libraries(voice_paste_target PRIVATE tarno_common Qt6::Widgets)
tarno_test(voice_text_insertion_desktop_test DESKTOP TIMEOUT 120
  SOURCES TextInsertionDesktopTest.cpp PasteTargetProcess.h
  LIBS tarno_voice Qt6::Test)
target_compile_definitions(voice_text_insertion_desktop_test PRIVATE
  TARNO_PASTE_TARGET="$<PATH:RELATIVE_PATH,$<TARGET_FILE:voice_paste_target>,${CMAKE_BINARY_DIR}>")
add_dependencies(voice_text_insertion_desktop_test voice_paste_target)
# Which windows are terminals, and the focused window of sway's tree.
tarno_test(voice_terminal_windows_test
  SOURCES TerminalWindowsTest.cpp
  LIBS tarno_voice)
