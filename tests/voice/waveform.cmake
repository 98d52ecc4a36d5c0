tarno_test(voice_waveform_window_test WIDGETS
  SOURCES WaveformWindowTest.cpp
  LIBS tarno_voice_screens)
# The waveform window takes no input on the X server.
tarno_test(voice_waveform_click_desktop_test DESKTOP
  SOURCES WaveformClickDesktopTest.cpp
  LIBS tarno_voice_screens Qt6::Test)
