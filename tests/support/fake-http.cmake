# The fake HTTP(S) server that network tests talk to on 127.0.0.1, and a
# streaming one for bodies too large to hold (the full-size speech model).
target_sources(tarno_test_support PRIVATE FakeHttpServer.cpp FakeHttpServer.h StreamingServer.cpp StreamingServer.h
  StrictProviderServer.cpp StrictProviderServer.h)
target_link_libraries(tarno_test_support PUBLIC Qt6::Network)

tarno_test(support_fake_http_server_test
  SOURCES FakeHttpServerTest.cpp
  LIBS Qt6::Network)
