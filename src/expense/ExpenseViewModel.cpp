#include "expense/ExpenseViewModel.h"

#include "ai/AIProtocolType.h"
#include "ai/AIScenario.h"
#include "expense/ExpenseAIService.h"
#include "expense/ExpenseFormat.h"
#include "expense/ExpenseStore.h"
#include "expense/ReceiptVisionService.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "speech/SpeechRecognizer.h"
#include "voice/FieldDictation.h"
#include "voice/VoiceInputService.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace tarno::expense {

// One AI entry: what it started with and what it has gathered.
struct ExpenseViewModel::Run
{
    QString text;
    QDateTime startedAt;
    // The receipts as they were when the run began.
    QList<SelectedImage> images;
    QString apiKey;
    QList<Decimal> amounts;
    QStringList notes;
    QList<ExpenseType> types;
    QList<QUuid> categoryIds;
    QList<QDateTime> dates;
};

ExpenseViewModel::Services ExpenseViewModel::Services::standard()
{
    Services services;
    services.store = &ExpenseStore::shared();
    services.voice = &voice::VoiceInputService::shared();
    services.scenario = [](QObject* context, std::function<void(ai::ScenarioConfig)> then) {
        auto& preferences = preferences::UserPreferences::shared();
        preferences.whenApiKeysLoaded(context, [&preferences, then = std::move(then)] {
            then(preferences.getScenarioConfig(ai::AIScenario::expenseParsing));
        });
    };
    services.profiles = [](QObject* context, std::function<void(QList<ai::AIServiceProfile>)> then) {
        auto& preferences = preferences::UserPreferences::shared();
        preferences.whenApiKeysLoaded(context, [&preferences, then = std::move(then)] {
            then(preferences.aiServiceProfiles());
        });
    };
    services.transcriptLanguage = [] { return preferences::UserPreferences::shared().transcriptLanguage(); };
    services.transcribe = [](const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                             double sampleRate, QObject* context, TextCallback done) {
        speech::SpeechRecognizer::shared().transcribeSamples(pcm, channels, language, sampleRate, context,
                                                             std::move(done));
    };
    // Owned by the functions, so they live as long as the view model.
    auto text = std::make_shared<ExpenseAIService>();
    services.parseText = [text](const QString& input, const QList<ExpenseCategory>& categories,
                                const ai::ScenarioConfig& config, QObject* context, ResultCallback done) {
        text->parseExpenseText(input, categories, config.profile, config.model, config.timeout, context,
                               std::move(done));
    };
    auto vision = std::make_shared<ReceiptVisionService>();
    services.recognizeReceipt = [vision](const QByteArray& image, const QString& apiKey,
                                         const QList<ExpenseCategory>& categories,
                                         const std::optional<QString>& note, QObject* context, ResultCallback done) {
        vision->recognizeReceipt(image, apiKey, categories, note, context, std::move(done));
    };
    services.locale = [] { return userNumberLocale(); };
    return services;
}

ExpenseViewModel::ExpenseViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    connect(m_services.store, &ExpenseStore::itemsChanged, this, &ExpenseViewModel::changed);
    connect(m_services.store, &ExpenseStore::categoriesChanged, this, &ExpenseViewModel::changed);
    m_dictation = new voice::FieldDictation(m_services.voice, m_services.transcriptLanguage, m_services.transcribe,
                                            this);
    connect(m_dictation, &voice::FieldDictation::started, this, &ExpenseViewModel::onRecordingStarted);
    connect(m_dictation, &voice::FieldDictation::failed, this, &ExpenseViewModel::onDictationFailed);
    connect(m_dictation, &voice::FieldDictation::transcribed, this, [this](const QString& text) {
        setInputText(text);
        processWithAI(text);
    });
}

ExpenseViewModel::ExpenseViewModel(QObject* parent) : ExpenseViewModel(Services::standard(), parent) {}

ExpenseViewModel::~ExpenseViewModel() = default;

void ExpenseViewModel::setInputText(const QString& text)
{
    if (m_inputText == text)
        return;
    m_inputText = text;
    Q_EMIT changed();
}

void ExpenseViewModel::setViewMode(ExpenseViewMode mode)
{
    if (m_viewMode == mode)
        return;
    m_viewMode = mode;
    Q_EMIT changed();
}

void ExpenseViewModel::setSelectedType(std::optional<ExpenseType> type)
{
    if (m_selectedType == type)
        return;
    m_selectedType = type;
    Q_EMIT changed();
}

void ExpenseViewModel::setSelectedDateRange(const std::optional<DateRange>& range)
{
    m_selectedDateRange = range;
    Q_EMIT changed();
}

Result<QByteArray> ExpenseViewModel::readImageFile(const QString& path, qint64 maxBytes)
{
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    // Only a regular file: a pipe or device would never end.
    if (!info.isFile())
        return Error{0, QStringLiteral(u"无法读取图片 %1：不是文件").arg(name)};
    const auto tooLarge = [&] {
        return Error{0, QStringLiteral(u"图片 %1 太大（超过 %2 MB）").arg(name).arg(maxBytes / (1024 * 1024))};
    };
    if (info.size() > maxBytes)
        return tooLarge();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{0, QStringLiteral(u"无法读取图片 %1：%2").arg(name, file.errorString())};
    // A file that grows while it is read stops at the limit.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Error{0, QStringLiteral(u"无法读取图片 %1：%2").arg(name, file.errorString())};
    if (data.size() > maxBytes)
        return tooLarge();
    return data;
}

void ExpenseViewModel::addImageFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    m_waitingImagePaths.append(paths);
    if (!m_imageLoad)
        loadNextImages();
}

void ExpenseViewModel::loadNextImages()
{
    if (m_waitingImagePaths.isEmpty())
        return;
    const QStringList paths = m_waitingImagePaths.takeFirst();
    using Reads = QList<Result<QByteArray>>;
    auto* watcher = new QFutureWatcher<Reads>(this);
    m_imageLoad = watcher;
    connect(watcher, &QFutureWatcher<Reads>::finished, this, [this, watcher] {
        const Reads reads = watcher->result();
        watcher->deleteLater();
        m_imageLoad = nullptr;
        QStringList problems;
        for (const Result<QByteArray>& read : reads) {
            if (read.ok()) {
                m_selectedImages.append(SelectedImage{QUuid::createUuid(), read.value()});
            } else {
                problems << read.error().message;
                logLine(u"❌", u"ExpenseViewModel", QStringLiteral(u"读取图片失败: ") + read.error().message);
            }
        }
        if (!problems.isEmpty())
            m_aiErrorMessage = problems.join(u'\n');
        Q_EMIT changed();
        loadNextImages();
    });
    Q_EMIT changed();
    watcher->setFuture(QtConcurrent::run([paths] {
        Reads reads;
        for (const QString& path : paths)
            reads.append(readImageFile(path));
        return reads;
    }));
}

void ExpenseViewModel::removeImage(const QUuid& id)
{
    if (m_selectedImages.removeIf([&](const SelectedImage& image) { return image.id == id; }) > 0)
        Q_EMIT changed();
}

void ExpenseViewModel::setEditingItem(const std::optional<ExpenseItem>& item)
{
    if (!item && !m_editingItem)
        return;
    m_editingItem = item;
    Q_EMIT editingItemChanged();
    Q_EMIT changed();
}

QList<ExpenseItem> ExpenseViewModel::filteredItems() const
{
    QList<ExpenseItem> out;
    for (const ExpenseItem& item : store().items()) {
        if (m_selectedType && item.type != *m_selectedType)
            continue;
        if (m_selectedDateRange && (item.date < m_selectedDateRange->first || item.date > m_selectedDateRange->second))
            continue;
        out.append(item);
    }
    return out;
}

QString ExpenseViewModel::locale() const
{
    return m_services.locale ? m_services.locale() : userNumberLocale();
}

QString ExpenseViewModel::formatAmount(const Decimal& amount) const
{
    return expense::formatAmount(amount, locale());
}

void ExpenseViewModel::setIsRecording(bool on)
{
    if (m_isRecording == on)
        return;
    m_isRecording = on;
    Q_EMIT changed();
}

void ExpenseViewModel::setIsProcessingAI(bool on)
{
    if (m_isProcessingAI == on)
        return;
    m_isProcessingAI = on;
    Q_EMIT changed();
}

void ExpenseViewModel::setAiErrorMessage(const std::optional<QString>& message)
{
    if (m_aiErrorMessage == message)
        return;
    m_aiErrorMessage = message;
    Q_EMIT changed();
}

void ExpenseViewModel::setAiSuccessMessage(const std::optional<QString>& message)
{
    if (m_aiSuccessMessage == message)
        return;
    m_aiSuccessMessage = message;
    Q_EMIT changed();
}

void ExpenseViewModel::startVoiceInput()
{
    m_dictation->start();
}

void ExpenseViewModel::onRecordingStarted()
{
    setIsRecording(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);
    if (m_released)
        finishVoiceInput();
}

void ExpenseViewModel::onDictationFailed(const QString& message)
{
    setIsRecording(false);
    setAiErrorMessage(message);
    deleteIfDone();
}

void ExpenseViewModel::finishVoiceInput()
{
    if (!m_dictation->isRecording())
        return;
    setIsRecording(false);
    m_dictation->finish();
}

std::optional<QDateTime> ExpenseViewModel::resultDate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(*text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

ExpenseType ExpenseViewModel::resultType(const std::optional<QString>& text)
{
    return expenseTypeFromRaw(text.value_or(QStringLiteral("expense"))).value_or(ExpenseType::expense);
}

std::optional<ExpenseCategory> ExpenseViewModel::matchByName(const std::optional<QString>& name,
                                                             ExpenseType type) const
{
    if (!name)
        return std::nullopt;
    for (const ExpenseCategory& c : store().categories()) {
        if (c.name == *name && c.type == type)
            return c;
    }
    return std::nullopt;
}

std::optional<ExpenseCategory> ExpenseViewModel::fallbackOf(ExpenseType type) const
{
    for (const ExpenseCategory& c : store().categories()) {
        if (c.name == QStringLiteral("其他") && c.type == type)
            return c;
    }
    return std::nullopt;
}

void ExpenseViewModel::processWithAI(const std::optional<QString>& text)
{
    const QString input = text ? *text : m_inputText.trimmed();
    if (!m_selectedImages.isEmpty() && input.isEmpty()) {
        setAiErrorMessage(QStringLiteral("请先输入文字说明或使用语音输入"));
        deleteIfDone();
        return;
    }
    if (m_selectedImages.isEmpty() && input.isEmpty()) {
        setAiErrorMessage(QStringLiteral("请输入内容或上传图片"));
        deleteIfDone();
        return;
    }
    ++m_runs;
    setIsProcessingAI(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);
    auto run = std::make_shared<Run>();
    run->text = input;
    run->startedAt = QDateTime::currentDateTime();
    run->images = m_selectedImages;
    m_services.scenario(this, [this, run](ai::ScenarioConfig config) {
        if (run->images.isEmpty()) {
            runText(run, config);
            return;
        }
        m_services.profiles(this, [this, run](QList<ai::AIServiceProfile> profiles) {
            const auto it = std::find_if(profiles.cbegin(), profiles.cend(), [](const ai::AIServiceProfile& p) {
                return p.protocolType == ai::AIProtocolType::dashScope;
            });
            if (it == profiles.cend() || it->apiKey.isEmpty()) {
                failRun(QStringLiteral("请先在设置中配置阿里云 DashScope API Key"));
                return;
            }
            run->apiKey = it->apiKey;
            runReceipts(run, 0);
        });
    });
}

void ExpenseViewModel::runReceipts(std::shared_ptr<Run> run, qsizetype index)
{
    if (index >= run->images.size()) {
        finishRun(run);
        return;
    }
    const std::optional<QString> note = run->text.isEmpty() ? std::nullopt : std::optional<QString>(run->text);
    m_services.recognizeReceipt(
        run->images.at(index).data, run->apiKey, store().categories(), note, this,
        [this, run, index](Result<ExpenseParsingResult> result) {
            if (!result) {
                logLine(u"❌", u"ExpenseViewModel", QStringLiteral("AI 处理失败: ") + result.error().message);
                failRun(QStringLiteral("AI 处理失败: ") + result.error().message);
                return;
            }
            const ExpenseParsingResult& answer = result.value();
            if (answer.amount && answer.amount->isPositive()) {
                run->amounts.append(*answer.amount);
                if (answer.note && !answer.note->isEmpty())
                    run->notes.append(*answer.note);
                const ExpenseType type = resultType(answer.type);
                run->types.append(type);
                if (const auto match = matchByName(answer.categoryName, type))
                    run->categoryIds.append(match->id);
                else if (const auto fallback = fallbackOf(type))
                    run->categoryIds.append(fallback->id);
                if (const auto date = resultDate(answer.date))
                    run->dates.append(*date);
            }
            runReceipts(run, index + 1);
        });
}

void ExpenseViewModel::runText(std::shared_ptr<Run> run, const ai::ScenarioConfig& config)
{
    m_services.parseText(
        run->text, store().categories(), config, this, [this, run](Result<ExpenseParsingResult> result) {
            if (!result) {
                logLine(u"❌", u"ExpenseViewModel", QStringLiteral("AI 处理失败: ") + result.error().message);
                failRun(QStringLiteral("AI 处理失败: ") + result.error().message);
                return;
            }
            const ExpenseParsingResult& answer = result.value();
            if (!answer.amount || !answer.amount->isPositive()) {
                failRun(QStringLiteral("未能识别出金额"));
                return;
            }
            run->amounts = {*answer.amount};
            const ExpenseType type = resultType(answer.type);
            run->types = {type};
            std::optional<ExpenseCategory> category = matchByName(answer.categoryName, type);
            if (!category)
                category = fallbackOf(type);
            if (!category) {
                const QList<ExpenseCategory> ofType = store().categoriesOfType(type);
                if (!ofType.isEmpty())
                    category = ofType.first();
            }
            if (!category) {
                failRun(QStringLiteral("未找到匹配的分类"));
                return;
            }
            run->categoryIds = {category->id};
            run->notes = {answer.note.value_or(run->text)};
            if (const auto date = resultDate(answer.date))
                run->dates = {*date};
            else
                run->dates = {run->startedAt};
            finishRun(run);
        });
}

void ExpenseViewModel::finishRun(std::shared_ptr<Run> run)
{
    const bool receipts = !run->images.isEmpty();
    Decimal amount;
    for (const Decimal& a : std::as_const(run->amounts))
        amount += a;
    if (!amount.isInAmountRange()) {
        failRun(amountOutOfRangeMessage());
        return;
    }
    ExpenseType type = ExpenseType::expense;
    if (!run->types.isEmpty() &&
        std::all_of(run->types.cbegin(), run->types.cend(), [&](ExpenseType t) { return t == run->types.first(); }))
        type = run->types.first();
    std::optional<QUuid> categoryId;
    if (!run->categoryIds.isEmpty())
        categoryId = run->categoryIds.first();
    QString note;
    if (receipts) {
        QStringList parts = run->notes;
        if (!run->text.isEmpty())
            parts.append(run->text);
        note = parts.join(QStringLiteral("；"));
    } else {
        note = run->notes.value(0);
    }
    const QDateTime date = run->dates.isEmpty() ? QDateTime::currentDateTime() : run->dates.first();
    if (!categoryId) {
        std::optional<ExpenseCategory> category = fallbackOf(type);
        if (!category) {
            const QList<ExpenseCategory> ofType = store().categoriesOfType(type);
            if (!ofType.isEmpty())
                category = ofType.first();
        }
        if (!category) {
            failRun(QStringLiteral("未找到匹配的分类"));
            return;
        }
        categoryId = category->id;
    }
    ExpenseItem item;
    item.id = QUuid::createUuid();
    item.amount = amount;
    item.type = type;
    item.categoryId = *categoryId;
    if (!note.isEmpty())
        item.note = note;
    item.date = date;
    if (receipts) {
        QByteArray bytes;
        for (const SelectedImage& image : std::as_const(run->images))
            bytes.append(image.data);
        item.imageData = bytes;
    }
    item.createdAt = QDateTime::currentDateTime();
    item.updatedAt = item.createdAt;
    store().addItem(item);

    --m_runs;
    setInputText(QString());
    // Only the receipts this run read; one added meanwhile waits for the next.
    m_selectedImages.removeIf([&](const SelectedImage& image) {
        return std::any_of(run->images.cbegin(), run->images.cend(),
                           [&](const SelectedImage& used) { return used.id == image.id; });
    });
    setAiSuccessMessage(QStringLiteral("记账已保存：") + typeLabel(type) + QStringLiteral(" ¥") + formatAmount(amount));
    QTimer::singleShot(platform::TimeScale::scaled(3000), this, [this] { setAiSuccessMessage(std::nullopt); });
    setIsProcessingAI(false);
    Q_EMIT changed();
    deleteIfDone();
}

void ExpenseViewModel::failRun(const QString& message)
{
    --m_runs;
    setAiErrorMessage(message);
    setIsProcessingAI(false);
    deleteIfDone();
}

void ExpenseViewModel::release()
{
    m_released = true;
    setEditingItem(std::nullopt);
    if (m_isRecording)
        finishVoiceInput();
    deleteIfDone();
}

bool ExpenseViewModel::isBusy() const
{
    return m_dictation->isBusy() || m_runs > 0;
}

void ExpenseViewModel::deleteIfDone()
{
    if (m_released && !isBusy())
        deleteLater();
}

} // namespace tarno::expense
