# Secret store over QtKeychain.
find_package(Qt6Keychain REQUIRED)
list(APPEND TARNO_PLATFORM_SOURCES AccountSecrets.cpp AccountSecrets.h SecretStore.cpp SecretStore.h)
list(APPEND TARNO_PLATFORM_LIBS Qt6Keychain::Qt6Keychain)
