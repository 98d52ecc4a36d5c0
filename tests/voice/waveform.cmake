tarno_test(voice_waveform_window_test WIDGETS
  SOURCES WaveformWindowTest.cpp
  LIBS tarno_voice_screens)
