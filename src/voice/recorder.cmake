# The microphone recorder on libpulse and its conversion to 16 kHz PCM.
pkg_check_modules(TARNO_VOICE_PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(TARNO_VOICE_SWR REQUIRED IMPORTED_TARGET libswresample libavutil)
list(APPEND TARNO_VOICE_SOURCES
  AudioCapture.h
  PcmConverter.cpp PcmConverter.h
  PulseAudioCapture.cpp PulseAudioCapture.h
  RecordingBuffer.cpp RecordingBuffer.h
  FieldDictation.cpp FieldDictation.h
  VoiceInputError.cpp VoiceInputError.h
  VoiceInputService.cpp VoiceInputService.h
  VoiceRecording.h)
list(APPEND TARNO_VOICE_LIBS PkgConfig::TARNO_VOICE_PULSE PkgConfig::TARNO_VOICE_SWR)
