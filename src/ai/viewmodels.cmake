# The view models of the AI screens (tested without windows).
list(APPEND TARNO_AI_SOURCES
  AIModelSettingsViewModel.cpp AIModelSettingsViewModel.h
  AIProfileEditViewModel.cpp AIProfileEditViewModel.h
  AIServiceManagementViewModel.cpp AIServiceManagementViewModel.h
  ProfileConnectionTester.cpp ProfileConnectionTester.h
  ScenarioMappingRowModel.cpp ScenarioMappingRowModel.h)
