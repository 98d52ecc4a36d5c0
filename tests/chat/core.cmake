# The chat core's tests.
tarno_test(chat_records_test
  SOURCES ChatRecordsTest.cpp
  LIBS tarno_chat Qt6::Test)

tarno_test(chat_manager_test
  SOURCES ChatManagerTest.cpp
  LIBS tarno_chat Qt6::Test)

tarno_test(chat_ai_service_test
  SOURCES ChatAIServiceTest.cpp
  LIBS tarno_chat Qt6::Network Qt6::Test)

tarno_test(chat_view_model_test
  SOURCES AIChatViewModelTest.cpp
  LIBS tarno_chat Qt6::Network Qt6::Test)
