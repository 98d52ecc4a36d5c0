tarno_test(app_shortcut_registrar_test
  SOURCES ShortcutRegistrarTest.cpp
  LIBS tarno_app)
tarno_test(app_sidebar_item_test
  SOURCES SidebarItemTest.cpp
  LIBS tarno_app)
