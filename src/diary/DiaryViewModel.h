#pragma once

#include "ai/ScenarioConfig.h"
#include "diary/DiaryAnalysisResult.h"
#include "diary/DiaryEntry.h"
#include "diary/DiaryMood.h"
#include "diary/DiaryViewMode.h"
#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::voice {
class FieldDictation;
class VoiceInputService;
}

namespace tarno::diary {

class DiaryStore;

// The state behind the diary page: the input, its flags and messages, the
// mode, the open editor and the filters; turns typed or dictated text into
// a stored entry through the model bound to "diary_analysis". GUI thread.
class DiaryViewModel final : public QObject
{
    Q_OBJECT

public:
    using AnalysisCallback = std::function<void(Result<DiaryAnalysisResult>)>;
    using TextCallback = std::function<void(const Result<QString>&)>;

    // What the view model works with; tests hand in their own.
    struct Services
    {
        DiaryStore* store = nullptr;
        voice::VoiceInputService* voice = nullptr;
        // Resolves the scenario once the API keys are loaded.
        std::function<void(QObject* context, std::function<void(ai::ScenarioConfig)> then)> scenario;
        std::function<voice::TranscriptLanguage()> transcriptLanguage;
        std::function<void(const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                           double sampleRate, QObject* context, TextCallback done)>
            transcribe;
        std::function<void(const QString& content, const ai::ScenarioConfig& config, QObject* context,
                           AnalysisCallback done)>
            analyze;

        // The program's shared store, recorder, recogniser and preferences,
        // and an analysis service of its own.
        static Services standard();
    };

    explicit DiaryViewModel(Services services, QObject* parent = nullptr);
    // The program's services.
    explicit DiaryViewModel(QObject* parent = nullptr);
    ~DiaryViewModel() override;

    DiaryStore& store() const { return *m_services.store; }

    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    bool isRecording() const { return m_isRecording; }
    bool isProcessingAI() const { return m_isProcessingAI; }
    std::optional<QString> aiErrorMessage() const { return m_aiErrorMessage; }
    std::optional<QString> aiSuccessMessage() const { return m_aiSuccessMessage; }
    DiaryViewMode viewMode() const { return m_viewMode; }
    void setViewMode(DiaryViewMode mode);
    std::optional<DiaryEntry> editingEntry() const { return m_editingEntry; }
    void setEditingEntry(const std::optional<DiaryEntry>& entry);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    std::optional<DiaryMood> selectedMood() const { return m_selectedMood; }
    void setSelectedMood(std::optional<DiaryMood> mood);
    bool showNormalOnly() const { return m_showNormalOnly; }
    void setShowNormalOnly(bool on);

    QList<DiaryEntry> filteredEntries() const;
    // Entries of the whole store with this mood; none counts those without.
    int moodCount(std::optional<DiaryMood> mood) const;
    int totalCount() const;
    void clearFilters();

    void startVoiceInput();
    void finishVoiceInput();
    // The given text as it is, else the input trimmed.
    void processWithAI(const std::optional<QString>& text = std::nullopt);

    // The screen is going: the view model deletes itself once the work it
    // has running (a dictation, an analysis) has ended and stored its entry.
    void release();
    // Work that keeps a released view model alive.
    bool isBusy() const;

Q_SIGNALS:
    // Any published field, or the store's entries, changed.
    void changed();
    void editingEntryChanged();

private:
    void setIsRecording(bool on);
    void setIsProcessingAI(bool on);
    void setAiErrorMessage(const std::optional<QString>& message);
    void setAiSuccessMessage(const std::optional<QString>& message);
    void onRecordingStarted();
    void onDictationFailed(const QString& message);
    void onAnalysis(const QString& content, Result<DiaryAnalysisResult> result);
    void deleteIfDone();

    Services m_services;
    QString m_inputText;
    bool m_isRecording = false;
    bool m_isProcessingAI = false;
    std::optional<QString> m_aiErrorMessage;
    std::optional<QString> m_aiSuccessMessage;
    DiaryViewMode m_viewMode = DiaryViewMode::list;
    std::optional<DiaryEntry> m_editingEntry;
    QString m_searchText;
    std::optional<DiaryMood> m_selectedMood;
    bool m_showNormalOnly = false;

    voice::FieldDictation* m_dictation = nullptr;
    int m_runs = 0;
    bool m_released = false;
};

} // namespace tarno::diary
