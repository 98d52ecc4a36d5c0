#pragma once

#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"
#include "voice/VoiceInputError.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}
namespace tarno::ai {
class OllamaService;
}

namespace tarno::voice {

class DictationWindow;
class TextInsertionService;
class VoiceInputService;

// One dictation from key press to inserted text: the window and the
// recorder start on the press; the release stops the recording, recognises
// it on this machine, runs the fast correction tables and the user's
// dictionary, optionally lets a language model polish the text, pastes it
// into the focused application and keeps it in the history.
//
// Lives on the GUI thread. Every step that waits (recorder start and stop,
// recognition, the model request) gives the thread back, so a new press may
// come while an earlier release is still being processed. That earlier run
// still inserts its text and writes its history entry, but it no longer
// touches the window, which belongs to the newer dictation. Insertions wait
// for each other, so two dictations in quick succession are both pasted,
// and no paste keys go out while the shortcut is held: the held key grabs
// the keyboard, so a paste then would reach us instead of the focused
// program and take the held key's release with it.
//
// A recording the sound system breaks off (device removed, server gone)
// ends the dictation there: what was captured is still recognised and
// pasted, the window ends in its failure state and the later key release
// finds the dictation done.
class PushToTalkPipeline final : public QObject
{
    Q_OBJECT

public:
    using RecognitionDone = std::function<void(const Result<QString>& text)>;
    using InsertionDone = std::function<void(const Result<void>& outcome)>;

    struct Services
    {
        // PCM, channels, language, sample rate; the result comes back on the
        // GUI thread, dropped when the context object is gone.
        std::function<void(const QByteArray&, int, TranscriptLanguage, double, QObject* context,
                           RecognitionDone)>
            transcribe;
        std::function<QString(const QString&)> fastCorrection;
        std::function<bool()> dictionaryEnabled;
        std::function<QString(const QString&)> applyDictionary;
        // Returns at once; the paste happens later.
        std::function<void(const QString&, InsertionDone)> insertText;
        // Holds the paste keys back while the shortcut is down.
        std::function<void(bool held)> holdPastes;
        // pasted is false when the text was left on the clipboard.
        std::function<void(const QString& text, double duration, bool pasted)> addHistory;
        // Tells the user that the text waits on the clipboard to be pasted
        // by hand.
        std::function<void(const QString& message)> notifyNotPasted;
        // Tells the user why a dictation did not start or lost part of its audio.
        std::function<void(const QString& message)> notify;
        // The microphone alert with the warning style.
        std::function<void()> showMicrophonePermissionAlert;
    };

    PushToTalkPipeline(preferences::UserPreferences& preferences, VoiceInputService& recorder, DictationWindow& window,
                       ai::OllamaService& ai, Services services, QObject* parent = nullptr);
    ~PushToTalkPipeline() override;

    // The program's services: the shared recogniser, correction tables,
    // dictionary, text insertion and history.
    static Services standardServices(std::function<void()> showMicrophonePermissionAlert);
    // Pastes through the service; a text that comes while an earlier one is
    // still being pasted waits for it.
    static std::function<void(const QString&, InsertionDone)> pasteThrough(TextInsertionService& service);

    // What the shortcut monitor calls: each logs and queues its handler.
    void shortcutPressedCallback(bool control);
    void shortcutReleasedCallback(bool control);

    void handleShortcutPressed();
    void handleShortcutReleased();
    void audioLevelCallback(float level);

    // Why a press now would not start a dictation (a meeting or a live
    // transcription holds the recorder), in the interface language; none
    // when it would.
    std::optional<QString> pressRefusal() const;

    // The language a stored setting names; anything unknown is Chinese.
    static TranscriptLanguage languageForSetting(const QString& setting);

Q_SIGNALS:
    // One release run ended, with the text it inserted (empty when none).
    void dictationFinished(const QString& finalText);

private:
    struct Run;

    void onRecordingStarted();
    void onRecordingFailed(const VoiceInputError& error);
    void onRecordingInterrupted(const QString& message);
    // Everything after the recording: stop, recognise, correct, paste.
    void endDictation(bool interrupted);
    void onRecordingStopped(const std::shared_ptr<Run>& run, const QByteArray& pcm, int channels,
                            double sampleRate);
    void onRecognised(const std::shared_ptr<Run>& run, const QString& text);
    void optimise(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run, const QString& finalText);
    void afterInsertion(const std::shared_ptr<Run>& run, const QString& finalText, const Result<void>& outcome);
    void saveToHistory(const Run& run, const QString& finalText, const QString& inserted, bool pasted = true);
    // Window changes of a run that is still the current dictation.
    bool ownsWindow(const Run& run) const;
    // The end of a run the window shows: the failure state for a run whose
    // recording broke off, else the given state (or hiding).
    void endWindow(const Run& run, void (DictationWindow::*state)());
    void hideWindow(const Run& run);
    void setPastesHeld(bool held);

    preferences::UserPreferences& m_preferences;
    VoiceInputService& m_recorder;
    bool m_pressIgnored = false;
    DictationWindow& m_window;
    ai::OllamaService& m_ai;
    Services m_services;

    std::optional<QDateTime> m_voiceRecordingStartTime;
    // Counts presses; a run belongs to the press it follows.
    quint64 m_dictation = 0;
    bool m_awaitingStart = false;
    // The recorder records this pipeline's current dictation.
    bool m_holdsRecorder = false;
    // The current dictation already ended with its recording.
    bool m_endedByInterruption = false;
    bool m_pastesHeld = false;
};

} // namespace tarno::voice
