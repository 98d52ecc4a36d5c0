# The request adapter, the shared endpoint functions and the general client.
list(APPEND TARNO_AI_SOURCES
  AIEndpoint.cpp AIEndpoint.h
  AIError.cpp AIError.h
  AIHttpClient.cpp AIHttpClient.h
  AIServiceAdapter.cpp AIServiceAdapter.h
  FeatureRequest.cpp FeatureRequest.h
  ImageParts.cpp ImageParts.h
  ModelParameterRules.cpp ModelParameterRules.h
  ProviderMessages.cpp ProviderMessages.h
  OllamaService.cpp OllamaService.h)
