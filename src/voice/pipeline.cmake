# The push-to-talk pipeline: it drives the recorder, the recogniser, both
# correction steps, the language model and the insertion, so it sits above
# the voice core in a library of its own.
tarno_library(tarno_voice_pipeline
  SOURCES
    DictationWindow.h
    PushToTalkPipeline.cpp PushToTalkPipeline.h
  LIBS tarno_voice tarno_speech tarno_correction tarno_ai)
