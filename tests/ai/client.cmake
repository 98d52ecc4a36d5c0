# The request adapter, the endpoint functions and the general client, against
# the fake provider server on 127.0.0.1.
tarno_test(ai_adapter_test
  SOURCES AIServiceAdapterTest.cpp
  LIBS tarno_ai Qt6::Network Qt6::Test)

tarno_test(ai_ollama_service_test
  SOURCES OllamaServiceTest.cpp
  LIBS tarno_ai Qt6::Network Qt6::Test)

tarno_test(ai_view_models_test
  SOURCES ViewModelsTest.cpp
  LIBS tarno_ai Qt6::Network Qt6::Test)

# Each provider kind against a server as strict as that provider's API.
tarno_test(ai_provider_conformance_test
  SOURCES ProviderConformanceTest.cpp
  LIBS tarno_ai Qt6::Network Qt6::Test)
