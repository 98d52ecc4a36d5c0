# Guarded delivery of results and the HTTP exchange every network user takes.
list(APPEND TARNO_PLATFORM_SOURCES
  GuardedCallback.cpp GuardedCallback.h
  HttpClient.cpp HttpClient.h
  HttpExchange.cpp HttpExchange.h)
