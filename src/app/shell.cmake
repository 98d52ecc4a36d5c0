# Start-up, shortcut registration and other shell logic.
list(APPEND TARNO_APP_SOURCES
  CommandLine.cpp CommandLine.h
  ShortcutRegistrar.cpp ShortcutRegistrar.h
  SidebarItem.cpp SidebarItem.h
  SidebarModel.cpp SidebarModel.h)
