#pragma once

// Every setting of UserPreferences, one row each, in this order:
//   X(type, name, Name, read rule, default)
// The name is also the defaults key; set<Name> is the setter. The read rules
// and the default expressions are evaluated by UserPreferences.cpp only:
//   typed      the stored value when it has the setting's type (numbers when
//              they convert exactly), else the default
//   text       the stored string, else the default
//   raw        the stored string matched exactly against the raw values
//   positive   a stored integer of 1 or more, else none
//   plainBool  the store's lenient boolean read
//   checked    typed, then verified against the model files after loading
// The provider profiles and scenario bindings ("aiServiceProfiles",
// "aiScenarioBindings") sit between hasCompletedOnboarding and
// emailShowImages in the key order; they are not rows here because they are
// JSON records whose keys go to the keychain (see
// UserPreferences::migrateAIConfigIfNeeded).
#define TARNO_USER_PREFERENCES(X)                                                                            \
    X(bool, extractFirstFrame, ExtractFirstFrame, typed, true)                                               \
    X(bool, extractLastFrame, ExtractLastFrame, typed, true)                                                 \
    X(bool, extractAudio, ExtractAudio, typed, true)                                                         \
    X(bool, extractTranscript, ExtractTranscript, typed, false)                                              \
    X(bool, detectSceneChanges, DetectSceneChanges, typed, false)                                            \
    X(::tarno::video::AudioFormat, audioFormat, AudioFormat, raw, ::tarno::video::AudioFormat::m4a)          \
    X(int, imageMaxWidth, ImageMaxWidth, typed, 1920)                                                        \
    X(int, imageMaxHeight, ImageMaxHeight, typed, 1080)                                                      \
    X(bool, imageCompressionEnabled, ImageCompressionEnabled, typed, true)                                   \
    X(double, imageCompressionQuality, ImageCompressionQuality, typed, 0.8)                                  \
    X(::tarno::video::ImageFormat, imageFormat, ImageFormat, raw, ::tarno::video::ImageFormat::png)          \
    X(bool, useCustomOutputDirectory, UseCustomOutputDirectory, typed, false)                                \
    X(bool, enableVoiceInput, EnableVoiceInput, typed, false)                                                \
    X(quint16, voiceInputShortcutKeyCode, VoiceInputShortcutKeyCode, typed, 9)                               \
    X(quint32, voiceInputShortcutModifiers, VoiceInputShortcutModifiers, typed, 0x80000)                     \
    X(QString, voiceInputLanguage, VoiceInputLanguage, text, QStringLiteral("auto"))                         \
    X(::tarno::voice::TranscriptLanguage, transcriptLanguage, TranscriptLanguage, raw,                       \
      ::tarno::voice::TranscriptLanguage::auto_)                                                             \
    X(::tarno::voice::WaveformWindowPosition, waveformWindowPosition, WaveformWindowPosition, raw,           \
      ::tarno::voice::WaveformWindowPosition::bottomCenter)                                                  \
    X(::tarno::voice::WaveformWindowStyle, waveformWindowStyle, WaveformWindowStyle, raw,                    \
      ::tarno::voice::WaveformWindowStyle::compact)                                                          \
    X(::tarno::voice::WaveformWindowColorStyle, waveformWindowColorStyle, WaveformWindowColorStyle, raw,     \
      ::tarno::voice::WaveformWindowColorStyle::darkGrayBlue)                                                \
    X(bool, enableAIOptimization, EnableAIOptimization, typed, false)                                        \
    X(bool, enableMeetingSummaryAI, EnableMeetingSummaryAI, typed, false)                                    \
    X(QString, aiAPIEndpoint, AiAPIEndpoint, text, QStringLiteral("http://127.0.0.1:11434"))                 \
    X(QString, aiModel, AiModel, text, QStringLiteral("gemma2:2b"))                                          \
    X(QString, aiAPIToken, AiAPIToken, text, QString())                                                      \
    X(double, aiTimeout, AiTimeout, typed, 5.0)                                                              \
    X(QString, aiSystemPrompt, AiSystemPrompt, text, defaultAISystemPrompt())                                \
    X(bool, enableFastCorrection, EnableFastCorrection, typed, false)                                        \
    X(bool, enableAICorrectionDetection, EnableAICorrectionDetection, typed, false)                          \
    X(QString, correctionDetectionModel, CorrectionDetectionModel, text, QString())                          \
    X(double, correctionDetectionTimeout, CorrectionDetectionTimeout, typed, 10.0)                           \
    X(QString, modelDownloadURL, ModelDownloadURL, text, defaultModelDownloadURL())                          \
    X(QString, modelStoragePath, ModelStoragePath, text, modelFolderUnder(m_applicationSupport))             \
    X(bool, isModelDownloaded, IsModelDownloaded, checked, false)                                            \
    X(QString, defaultLanguage, DefaultLanguage, text, QStringLiteral("zh-Hans"))                            \
    X(bool, enableSpeakerDiarization, EnableSpeakerDiarization, typed, false)                                \
    X(::tarno::preferences::SpeakerCount, diarizationMinSpeakers, DiarizationMinSpeakers, positive, std::nullopt)    \
    X(::tarno::preferences::SpeakerCount, diarizationMaxSpeakers, DiarizationMaxSpeakers, positive, std::nullopt)    \
    X(bool, autoStartDiarizationService, AutoStartDiarizationService, typed, false)                          \
    X(double, chatTopP, ChatTopP, typed, 0.9)                                                                \
    X(int, chatTopK, ChatTopK, typed, 0)                                                                     \
    X(double, chatTemperature, ChatTemperature, typed, 0.7)                                                  \
    X(int, chatMaxTokens, ChatMaxTokens, typed, 10240)                                                       \
    X(bool, chatEnableSearch, ChatEnableSearch, typed, true)                                                 \
    X(bool, chatEnableThinking, ChatEnableThinking, typed, false)                                            \
    X(bool, enableAutoStartRecording, EnableAutoStartRecording, typed, false)                                \
    X(bool, autoStartCaptureSystemAudio, AutoStartCaptureSystemAudio, typed, false)                          \
    X(double, silenceDetectionDuration, SilenceDetectionDuration, typed, 1.0)                                \
    X(float, silenceThreshold, SilenceThreshold, typed, 0.01f)                                               \
    X(float, silenceRelativeThreshold, SilenceRelativeThreshold, typed, 0.3f)                                \
    X(bool, hasCompletedOnboarding, HasCompletedOnboarding, plainBool, false)                                \
    X(bool, emailShowImages, EmailShowImages, typed, false)                                                  \
    X(bool, emailShowAttachments, EmailShowAttachments, typed, false)                                        \
    X(bool, emailNotificationsEnabled, EmailNotificationsEnabled, typed, true)                               \
    X(bool, emailAutoReplyEnabled, EmailAutoReplyEnabled, typed, false)                                      \
    X(QString, emailAutoReplyTemplate, EmailAutoReplyTemplate, text,                                         \
      QStringLiteral("感谢您的邮件。我会尽快回复。"))                                                        \
    X(bool, emailReadReceiptEnabled, EmailReadReceiptEnabled, typed, false)                                  \
    X(bool, emailAISmartTaggingEnabled, EmailAISmartTaggingEnabled, typed, true)                             \
    X(bool, emailAISummaryEnabled, EmailAISummaryEnabled, typed, true)                                       \
    X(bool, emailAIPriorityDetectionEnabled, EmailAIPriorityDetectionEnabled, typed, true)                   \
    X(bool, emailProxyEnabled, EmailProxyEnabled, typed, false)                                              \
    X(QString, emailProxyHost, EmailProxyHost, text, QStringLiteral("localhost"))                            \
    X(int, emailProxyPort, EmailProxyPort, typed, 7856)                                                      \
    X(QString, emailProxyType, EmailProxyType, text, QStringLiteral("socks5"))                               \
    X(QString, resolverHost, ResolverHost, text, QString())
