# Records, stores, silence detection, incremental transcription, WAV files.
tarno_test(meeting_records_test
  SOURCES MeetingRecordsTest.cpp MeetingStoresTest.cpp InterruptedRecordsTest.cpp
  LIBS tarno_meeting Qt6::Test)
tarno_test(meeting_transcription_test
  SOURCES SilenceDetectorTest.cpp IncrementalTranscriptionTest.cpp MeetingWavFileTest.cpp
  LIBS tarno_meeting Qt6::Test)
tarno_test(meeting_diarization_test TIMEOUT 120
  SOURCES DiarizationTest.cpp
  LIBS tarno_meeting Qt6::Test)
# tarno's own speaker-separation service, installed from the build into a
# temporary prefix and started through its script.
tarno_test(meeting_diarization_service_test TIMEOUT 180
  SOURCES DiarizationServiceTest.cpp
  LIBS tarno_meeting tarno_diarization Qt6::Test Qt6::Network)
add_dependencies(meeting_diarization_service_test tarno-diarization)
tarno_test(meeting_system_audio_desktop_test DESKTOP TIMEOUT 120
  SOURCES SystemAudioDesktopTest.cpp
  LIBS tarno_meeting Qt6::Test)
tarno_test(meeting_detector_test
  SOURCES MeetingSoftwareDetectorTest.cpp
  LIBS tarno_meeting Qt6::Test)
tarno_test(meeting_record_view_model_test WIDGETS
  SOURCES MeetingRecordViewModelTest.cpp
  LIBS tarno_meeting tarno_meeting_screens tarno_correction Qt6::Test)
tarno_test(meeting_detection_alert_test WIDGETS
  SOURCES MeetingDetectionAlertTest.cpp
  LIBS tarno_meeting tarno_meeting_screens Qt6::Test)
tarno_test(meeting_live_view_model_test
  SOURCES LiveTranscriptionViewModelTest.cpp
  LIBS tarno_meeting Qt6::Test)
tarno_test(meeting_live_screen_desktop_test DESKTOP TIMEOUT 120
  SOURCES LiveTranscriptionScreenTest.cpp
  LIBS tarno_meeting tarno_meeting_screens Qt6::Test)
tarno_test(meeting_record_detail_desktop_test DESKTOP TIMEOUT 120
  SOURCES MeetingRecordDetailTest.cpp
  LIBS tarno_meeting tarno_meeting_screens Qt6::Test)
# A whole meeting under Xvfb: detection, the real recorder and system audio, the generated speech model.
tarno_test(meeting_end_to_end_desktop_test DESKTOP TIMEOUT 240
  SOURCES MeetingEndToEndDesktopTest.cpp
  LIBS tarno_meeting tarno_meeting_screens tarno_correction Qt6::Test)
target_compile_definitions(meeting_end_to_end_desktop_test PRIVATE
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}")
add_dependencies(meeting_end_to_end_desktop_test speech_test_fixtures tarno-diarization)
# It starts fake meeting applications, which any running program would see;
# the desktop tests hold the same lock.
tarno_test_lock(meeting_detector_test meeting_app_processes)
# The recording side in a process of its own, for the tests that kill it.
add_executable(meeting_recording_child RecordingChild.cpp)
target_link_libraries(meeting_recording_child PRIVATE tarno_common tarno_meeting tarno_correction)
tarno_test(meeting_crash_desktop_test DESKTOP TIMEOUT 240
  SOURCES MeetingCrashDesktopTest.cpp
  LIBS tarno_meeting tarno_correction Qt6::Test Qt6::DBus)
target_compile_definitions(meeting_crash_desktop_test PRIVATE
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}"
  TARNO_RECORDING_CHILD="$<TARGET_FILE:meeting_recording_child>")
add_dependencies(meeting_crash_desktop_test speech_test_fixtures meeting_recording_child)
# The built-in speaker separation on spoken meetings under noise, a phone
# line, voices alike and people talking over each other.
tarno_test(meeting_speaker_separation_test TIMEOUT 120
  SOURCES SpeakerSeparationTest.cpp
  LIBS tarno_diarization Qt6::Test)
