#pragma once

#include "ai/AIServiceProfile.h"
#include "ai/ScenarioConfig.h"
#include "expense/ExpenseAIResults.h"
#include "expense/ExpenseRecords.h"
#include "expense/ExpenseViewMode.h"
#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace tarno::voice {
class FieldDictation;
class VoiceInputService;
}

namespace tarno::expense {

class ExpenseStore;

struct SelectedImage
{
    QUuid id;
    QByteArray data;
};

// The state behind the expense page: the input, the chosen receipts, the
// flags and messages, the mode, the filters and the open editor; books
// typed, dictated or photographed expenses through the models. GUI thread.
class ExpenseViewModel final : public QObject
{
    Q_OBJECT

public:
    using ResultCallback = std::function<void(Result<ExpenseParsingResult>)>;
    using TextCallback = std::function<void(const Result<QString>&)>;

    // What the view model works with; tests hand in their own.
    struct Services
    {
        ExpenseStore* store = nullptr;
        voice::VoiceInputService* voice = nullptr;
        // Both once the API keys are loaded.
        std::function<void(QObject* context, std::function<void(ai::ScenarioConfig)> then)> scenario;
        std::function<void(QObject* context, std::function<void(QList<ai::AIServiceProfile>)> then)> profiles;
        std::function<voice::TranscriptLanguage()> transcriptLanguage;
        std::function<void(const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                           double sampleRate, QObject* context, TextCallback done)>
            transcribe;
        std::function<void(const QString& text, const QList<ExpenseCategory>& categories,
                           const ai::ScenarioConfig& config, QObject* context, ResultCallback done)>
            parseText;
        std::function<void(const QByteArray& image, const QString& apiKey, const QList<ExpenseCategory>& categories,
                           const std::optional<QString>& note, QObject* context, ResultCallback done)>
            recognizeReceipt;
        // ICU's locale id for amounts.
        std::function<QString()> locale;

        // The program's shared store, recorder, recogniser and preferences,
        // and AI services of its own.
        static Services standard();
    };

    explicit ExpenseViewModel(Services services, QObject* parent = nullptr);
    explicit ExpenseViewModel(QObject* parent = nullptr);
    ~ExpenseViewModel() override;

    ExpenseStore& store() const { return *m_services.store; }

    QString inputText() const { return m_inputText; }
    void setInputText(const QString& text);
    bool isRecording() const { return m_isRecording; }
    bool isProcessingAI() const { return m_isProcessingAI; }
    std::optional<QString> aiErrorMessage() const { return m_aiErrorMessage; }
    std::optional<QString> aiSuccessMessage() const { return m_aiSuccessMessage; }
    ExpenseViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ExpenseViewMode mode);
    std::optional<ExpenseType> selectedType() const { return m_selectedType; }
    void setSelectedType(std::optional<ExpenseType> type);
    using DateRange = std::pair<QDateTime, QDateTime>;
    std::optional<DateRange> selectedDateRange() const { return m_selectedDateRange; }
    void setSelectedDateRange(const std::optional<DateRange>& range);
    const QList<SelectedImage>& selectedImages() const { return m_selectedImages; }
    // Reads the files off the GUI thread, each whole and at most
    // kMaxImageBytes, and appends them in order with fresh ids. A file that
    // cannot be read, or is too large, is left out and named in the error
    // message. Files chosen while a read runs follow it.
    void addImageFiles(const QStringList& paths);
    bool isLoadingImages() const { return m_imageLoad != nullptr; }
    static constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;
    // One file read whole; why not, when it cannot be. Safe on any thread.
    static Result<QByteArray> readImageFile(const QString& path, qint64 maxBytes = kMaxImageBytes);
    void removeImage(const QUuid& id);
    std::optional<ExpenseItem> editingItem() const { return m_editingItem; }
    void setEditingItem(const std::optional<ExpenseItem>& item);

    QList<ExpenseItem> filteredItems() const;
    QString formatAmount(const Decimal& amount) const;
    QString locale() const;

    void startVoiceInput();
    void finishVoiceInput();
    // The given text as it is, else the input trimmed.
    void processWithAI(const std::optional<QString>& text = std::nullopt);

    // A result's date: the ISO internet date-time with a zone and no
    // fraction; anything else is none.
    static std::optional<QDateTime> resultDate(const std::optional<QString>& text);
    static ExpenseType resultType(const std::optional<QString>& text);

    // The screen is going: the view model deletes itself once the work it
    // has running has ended and stored its item.
    void release();
    bool isBusy() const;

Q_SIGNALS:
    void changed();
    void editingItemChanged();

private:
    struct Run;
    void setIsRecording(bool on);
    void setIsProcessingAI(bool on);
    void setAiErrorMessage(const std::optional<QString>& message);
    void setAiSuccessMessage(const std::optional<QString>& message);
    void onRecordingStarted();
    void onDictationFailed(const QString& message);
    void runReceipts(std::shared_ptr<Run> run, qsizetype index);
    void runText(std::shared_ptr<Run> run, const ai::ScenarioConfig& config);
    void finishRun(std::shared_ptr<Run> run);
    void failRun(const QString& message);
    std::optional<ExpenseCategory> matchByName(const std::optional<QString>& name, ExpenseType type) const;
    std::optional<ExpenseCategory> fallbackOf(ExpenseType type) const;
    void deleteIfDone();
    void loadNextImages();

    Services m_services;
    QString m_inputText;
    bool m_isRecording = false;
    bool m_isProcessingAI = false;
    std::optional<QString> m_aiErrorMessage;
    std::optional<QString> m_aiSuccessMessage;
    ExpenseViewMode m_viewMode = ExpenseViewMode::list;
    std::optional<ExpenseType> m_selectedType;
    std::optional<DateRange> m_selectedDateRange;
    QList<SelectedImage> m_selectedImages;
    // The read under way and the choices waiting for it.
    QObject* m_imageLoad = nullptr;
    QList<QStringList> m_waitingImagePaths;
    std::optional<ExpenseItem> m_editingItem;

    voice::FieldDictation* m_dictation = nullptr;
    int m_runs = 0;
    bool m_released = false;
};

} // namespace tarno::expense
