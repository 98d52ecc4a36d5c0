tarno_test(app_shortcut_registrar_test
  SOURCES ShortcutRegistrarTest.cpp
  LIBS tarno_app)
tarno_test(app_command_line_test
  SOURCES CommandLineTest.cpp
  LIBS tarno_app)
tarno_test(app_sidebar_item_test
  SOURCES SidebarItemTest.cpp
  LIBS tarno_app)
tarno_test(app_content_view_test WIDGETS
  SOURCES ContentViewTest.cpp
  LIBS tarno_app_screens)
# The content view starts the meeting application watch.
tarno_test_lock(app_content_view_test meeting_app_processes)
tarno_test(app_lifecycle_test DESKTOP TIMEOUT 120
  SOURCES AppLifecycleTest.cpp
  LIBS Qt6::Test)
target_compile_definitions(app_lifecycle_test PRIVATE TARNO_BINARY="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno>,${CMAKE_BINARY_DIR}>")
add_dependencies(app_lifecycle_test tarno)
# Installs the existing build into a temporary prefix and runs the installed
# program (the install needs the program built, never builds it).
tarno_test(app_install_desktop_test DESKTOP TIMEOUT 120
  SOURCES InstallDesktopTest.cpp
  LIBS Qt6::Gui Qt6::Test)
target_compile_definitions(app_install_desktop_test PRIVATE TARNO_CMAKE="${CMAKE_COMMAND}")
add_dependencies(app_install_desktop_test tarno tarno-diarization)
# The installed program starts the speaker-separation service at launch.
tarno_test_lock(app_install_desktop_test diarization_port_50001)
# Every sidebar screen with a few records in the default window, screenshots kept.
tarno_test(app_screens_fit_desktop_test DESKTOP TIMEOUT 180
  SOURCES ScreensFitDesktopTest.cpp
  LIBS tarno_app_screens Qt6::Test)
# The main window's size and place across launches.
tarno_test(app_main_window_placement_desktop_test DESKTOP
  SOURCES MainWindowPlacementDesktopTest.cpp
  LIBS tarno_app_screens Qt6::Test)
# The same screens and the settings tabs in the English interface: their
# texts, and that they fit the window as well.
tarno_add_ctest(app_screens_english_desktop_test
  COMMAND $<TARGET_FILE:app_screens_fit_desktop_test> --gtest_filter=*EnglishScreensTest*:*ScreensFit*
  DESKTOP TIMEOUT 300)
set_tests_properties(app_screens_english_desktop_test PROPERTIES ENVIRONMENT TARNO_TEST_INTERFACE_LANGUAGE=en)
# A second launch on a real KDE Plasma session raises the running window.
tarno_test(app_second_launch_kde_desktop_test DESKTOP TIMEOUT 120
  SOURCES SecondLaunchKdeDesktopTest.cpp
  LIBS Qt6::Gui Qt6::DBus Qt6::Test)
target_compile_definitions(app_second_launch_kde_desktop_test PRIVATE
  TARNO_BINARY="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno>,${CMAKE_BINARY_DIR}>"
  TARNO_KDE_KEYS="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_kde_keys>,${CMAKE_BINARY_DIR}>"
  TARNO_ACTIVATION_TOKEN="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_activation_token>,${CMAKE_BINARY_DIR}>")
add_dependencies(app_second_launch_kde_desktop_test tarno tarno_test_kde_keys tarno_test_activation_token)
