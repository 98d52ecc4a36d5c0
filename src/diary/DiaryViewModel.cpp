/*
 * Holds the state of the diary screen and turns typed or spoken text into saved entries. Dictated
 * text lands in the input field and goes straight on to processWithAI(), which fetches the
 * scenario's configuration, runs the analysis and ends in onAnalysis(), where the entry is stored.
 * Views listen to changed(), which the setters emit and which also passes on changes in the store.
 * After release() the object stays alive until dictation and analyses have ended, then deletes
 * itself, so each path that ends work has to call deleteIfDone().
 */
#include "diary/DiaryViewModel.h"

#include "ai/AIScenario.h"
#include "diary/DiaryAIService.h"
#include "diary/DiaryStore.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "speech/SpeechRecognizer.h"
#include "voice/FieldDictation.h"
#include "voice/VoiceInputService.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace tarno::diary {

DiaryViewModel::Services DiaryViewModel::Services::standard()
{
    Services services;
    services.store = &DiaryStore::shared();
    services.voice = &voice::VoiceInputService::shared();
    services.scenario = [](QObject* context, std::function<void(ai::ScenarioConfig)> then) {
        auto& preferences = preferences::UserPreferences::shared();
        // The configuration is read inside the callback, not before, so that it is taken once the
        // API keys have loaded.
        preferences.whenApiKeysLoaded(context, [&preferences, then = std::move(then)] {
            then(preferences.getScenarioConfig(ai::AIScenario::diaryAnalysis));
        });
    };
    services.transcriptLanguage = [] { return preferences::UserPreferences::shared().transcriptLanguage(); };
    services.transcribe = [](const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                             double sampleRate, QObject* context, TextCallback done) {
        speech::SpeechRecognizer::shared().transcribeSamples(pcm, channels, language, sampleRate, context,
                                                             std::move(done));
    };
    // Owned by the function, so it lives as long as the view model holding it.
    auto service = std::make_shared<DiaryAIService>();
    services.analyze = [service](const QString& content, const ai::ScenarioConfig& config, QObject* context,
                                 AnalysisCallback done) {
        service->analyzeDiary(content, config.profile, config.model, config.timeout, context, std::move(done));
    };
    return services;
}

DiaryViewModel::DiaryViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Store changes are passed on as changed(), so views need no connection of their own to the
    // store.
    connect(m_services.store, &DiaryStore::entriesChanged, this, &DiaryViewModel::changed);
    m_dictation = new voice::FieldDictation(m_services.voice, m_services.transcriptLanguage, m_services.transcribe,
                                            this);
    connect(m_dictation, &voice::FieldDictation::started, this, &DiaryViewModel::onRecordingStarted);
    connect(m_dictation, &voice::FieldDictation::failed, this, &DiaryViewModel::onDictationFailed);
    connect(m_dictation, &voice::FieldDictation::transcribed, this, [this](const QString& text) {
        setInputText(text);
        // The text is passed explicitly, so the analysis doesn't depend on what the input field
        // holds.
        processWithAI(text);
    });
}

DiaryViewModel::DiaryViewModel(QObject* parent) : DiaryViewModel(Services::standard(), parent) {}

DiaryViewModel::~DiaryViewModel() = default;

void DiaryViewModel::setInputText(const QString& text)
{
    // This setter and the similar ones below stay silent when the value is equal, so a view that
    // writes back what it just read causes no further signal.
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT changed();
}

void DiaryViewModel::setViewMode(DiaryViewMode mode)
{
    if (m_viewMode == mode)
        return;
    m_viewMode = mode;
    Q_EMIT changed();
}

void DiaryViewModel::setEditingEntry(const std::optional<DiaryEntry>& entry)
{
    // Only clearing an already empty value is skipped. Setting the same entry again still emits
    // both signals.
    if (!entry && !m_editingEntry)
        return;
    m_editingEntry = entry;
    Q_EMIT editingEntryChanged();
    Q_EMIT changed();
}

void DiaryViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

void DiaryViewModel::setSelectedMood(std::optional<DiaryMood> mood)
{
    if (m_selectedMood == mood)
        return;
    m_selectedMood = mood;
    Q_EMIT changed();
}

void DiaryViewModel::setShowNormalOnly(bool on)
{
    if (m_showNormalOnly == on)
        return;
    m_showNormalOnly = on;
    Q_EMIT changed();
}

void DiaryViewModel::setIsRecording(bool on)
{
    if (m_isRecording == on)
        return;
    m_isRecording = on;
    Q_EMIT changed();
}

void DiaryViewModel::setIsProcessingAI(bool on)
{
    if (m_isProcessingAI == on)
        return;
    m_isProcessingAI = on;
    Q_EMIT changed();
}

void DiaryViewModel::setAiErrorMessage(const std::optional<QString>& message)
{
    if (m_aiErrorMessage == message)
        return;
    m_aiErrorMessage = message;
    Q_EMIT changed();
}

void DiaryViewModel::setAiSuccessMessage(const std::optional<QString>& message)
{
    if (m_aiSuccessMessage == message)
        return;
    m_aiSuccessMessage = message;
    Q_EMIT changed();
}

QList<DiaryEntry> DiaryViewModel::filteredEntries() const
{
    const auto passes = [this](const DiaryEntry& entry) {
        // The no-mood filter wins over a selected mood: with both set, only entries without a mood
        // pass.
        if (m_showNormalOnly)
            return !entry.mood.has_value();
        if (m_selectedMood)
            return entry.mood == m_selectedMood;
        return true;
    };
    // The search narrows the list first and the mood filter then runs on its result; both keep
    // store order.
    const QList<DiaryEntry> base =
        m_searchText.isEmpty() ? store().entries() : store().searchEntries(m_searchText);
    QList<DiaryEntry> out;
    for (const DiaryEntry& entry : base) {
        if (passes(entry))
            out.append(entry);
    }
    return out;
}

// Passing no value counts the entries without a mood. The count covers the whole store, whatever
// the search text or filters are.
int DiaryViewModel::moodCount(std::optional<DiaryMood> mood) const
{
    const QList<DiaryEntry>& entries = store().entries();
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [mood](const DiaryEntry& e) { return e.mood == mood; }));
}

int DiaryViewModel::totalCount() const
{
    return static_cast<int>(store().entries().size());
}

void DiaryViewModel::clearFilters()
{
    setSelectedMood(std::nullopt);
    setSearchText(QString());
    setShowNormalOnly(false);
}

// The recording flag is not set here but in onRecordingStarted(), once the dictation reports that
// it has started.
void DiaryViewModel::startVoiceInput()
{
    m_dictation->start();
}

void DiaryViewModel::onRecordingStarted()
{
    setIsRecording(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);
    // The owner may have let go between the request to start and the actual start. Nobody is left
    // to stop the recording then, so it is finished at once.
    if (m_released)
        finishVoiceInput();
}

void DiaryViewModel::onDictationFailed(const QString& message)
{
    setIsRecording(false);
    setAiErrorMessage(message);
    deleteIfDone();
}

void DiaryViewModel::finishVoiceInput()
{
    if (!m_dictation->isRecording())
        return;
    // The flag drops before finish(), so the screen stops showing a recording while the speech is
    // still being transcribed.
    setIsRecording(false);
    m_dictation->finish();
}

void DiaryViewModel::processWithAI(const std::optional<QString>& text)
{
    // Only typed text is trimmed; text passed in is used as it is. A field holding three spaces
    // therefore becomes empty and gets the message below.
    const QString content = text ? *text : m_inputText.trimmed();
    if (content.isEmpty()) {
        setAiErrorMessage(QStringLiteral("请输入内容"));
        deleteIfDone();
        return;
    }
    // The count, unlike the processing flag, is what keeps a released object alive. It goes up
    // before the asynchronous calls so that isBusy() is already true while the configuration is
    // being fetched.
    ++m_runs;
    setIsProcessingAI(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);
    // The content is captured by value, so the entry stores the text that was analysed even if the
    // field is edited in the meantime.
    m_services.scenario(this, [this, content](ai::ScenarioConfig config) {
        m_services.analyze(content, config, this, [this, content](Result<DiaryAnalysisResult> result) {
            onAnalysis(content, std::move(result));
        });
    });
}

void DiaryViewModel::onAnalysis(const QString& content, Result<DiaryAnalysisResult> result)
{
    // The run is taken off before either branch, because deleteIfDone() at their ends would
    // otherwise still find the object busy.
    --m_runs;
    if (!result) {
        // The input text is left alone on failure, so the user can try again without retyping it.
        setAiErrorMessage(QStringLiteral("AI 处理失败: ") + result.error().message);
        logLine(u"❌", u"DiaryViewModel", QStringLiteral("AI 处理失败: ") + result.error().message);
        setIsProcessingAI(false);
        deleteIfDone();
        return;
    }
    const DiaryAnalysisResult& answer = result.value();
    // A mood the enum doesn't know becomes no mood instead of failing the entry: "happy" is kept,
    // "joyful" is dropped and the rest is still saved.
    const std::optional<DiaryMood> mood = answer.mood ? diaryMoodFromRaw(*answer.mood) : std::nullopt;
    // The placeholder title stands in only for a missing or null title; an empty title from the
    // model is kept as it is.
    DiaryEntry entry = DiaryEntry::create(answer.title.value_or(QStringLiteral("无标题")), content, mood,
                                          answer.summary, answer.moodAnalysis);
    QList<DiaryEntry> entries = store().entries();
    // The new entry goes to the end of the list, although loading sorts newest first; it moves to
    // its place by date when the store is next loaded.
    entries.append(std::move(entry));
    store().setEntries(std::move(entries));
    // setEntries() only publishes the list; without this call the new entry would not be scheduled
    // for writing.
    store().scheduleSave();
    setInputText(QString());
    setAiSuccessMessage(QStringLiteral("日记已保存"));
    // With this object as context, the timer does nothing if the view model is deleted before it
    // fires.
    QTimer::singleShot(platform::TimeScale::scaled(3000), this, [this] { setAiSuccessMessage(std::nullopt); });
    setIsProcessingAI(false);
    deleteIfDone();
}

// The owner calls this instead of deleting the object. Running work goes on, so an analysis under
// way can still save its entry.
void DiaryViewModel::release()
{
    m_released = true;
    setEditingEntry(std::nullopt);
    // A dictation still running is finished, so what was said is kept.
    if (m_isRecording)
        finishVoiceInput();
    // Deletes now if nothing is running; otherwise the last path to finish makes the same call.
    deleteIfDone();
}

bool DiaryViewModel::isBusy() const
{
    // Covers both halves of the work: the dictation, and the analyses counted from processWithAI()
    // to onAnalysis().
    return m_dictation->isBusy() || m_runs > 0;
}

void DiaryViewModel::deleteIfDone()
{
    // Deletion is deferred because this is reached from slots and callbacks that are still running
    // on this object; repeated calls are harmless.
    if (m_released && !isBusy())
        deleteLater();
}

} // namespace tarno::diary
