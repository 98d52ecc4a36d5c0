tarno_test(voice_push_to_talk_pipeline_test
  SOURCES PushToTalkPipelineTest.cpp AudioChecks.h
  LIBS tarno_voice_pipeline Qt6::Test)

# The whole dictation under Xvfb with the generated speech model.
tarno_test(voice_dictation_desktop_test DESKTOP TIMEOUT 180
  SOURCES DictationDesktopTest.cpp PasteTargetProcess.h
  LIBS tarno_voice_pipeline tarno_voice_screens tarno_app Qt6::Test)
target_compile_definitions(voice_dictation_desktop_test PRIVATE
  TARNO_PASTE_TARGET="$<PATH:RELATIVE_PATH,$<TARGET_FILE:voice_paste_target>,${CMAKE_BINARY_DIR}>"
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}")
add_dependencies(voice_dictation_desktop_test voice_paste_target speech_test_fixtures)

# The real program driven by `tarno --push-to-talk=…` into a field and terminals.
tarno_test(voice_push_to_talk_command_desktop_test DESKTOP TIMEOUT 420
  SOURCES PushToTalkCommandDesktopTest.cpp PasteTargetProcess.h
  LIBS Qt6::Test Qt6::DBus)
target_compile_definitions(voice_push_to_talk_command_desktop_test PRIVATE
  TARNO_BINARY="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno>,${CMAKE_BINARY_DIR}>"
  TARNO_PASTE_TARGET="$<PATH:RELATIVE_PATH,$<TARGET_FILE:voice_paste_target>,${CMAKE_BINARY_DIR}>"
  TARNO_KDE_KEYS="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_kde_keys>,${CMAKE_BINARY_DIR}>"
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}")
add_dependencies(voice_push_to_talk_command_desktop_test tarno voice_paste_target speech_test_fixtures
                 tarno_test_kde_keys)
