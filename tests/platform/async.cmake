# Guarded delivery and the HTTP exchange.
tarno_test(platform_guarded_callback_test
  SOURCES GuardedCallbackTest.cpp
  LIBS tarno_platform Qt6::Test)
tarno_test(platform_http_client_test
  SOURCES HttpClientTest.cpp
  LIBS tarno_platform Qt6::Network Qt6::Test)
