/*
 * Drives the intel screen: it holds the selected day and its entries, the history filters, the
 * calendar months and the chat transcript. Generation and chat both wait for the API keys, read
 * the scenario's configuration and call IntelAIService; their callbacks write results to the store
 * even when this object is gone, and touch the object only if it still exists. Store changes come
 * back through entriesChanged(), which runs loadEntries(). The store, preferences and service are
 * not owned and must outlive this object and its pending requests.
 */
#include "intel/IntelViewModel.h"

#include "ai/AIEndpoint.h"
#include "ai/AIScenario.h"
#include "ai/ScenarioConfig.h"
#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace tarno::intel {
namespace {

constexpr QStringView kIntelViewModelLogType = u"IntelViewModel";

void noteViewModel(QStringView emoji, const QString& message)
{
    logLine(emoji, kIntelViewModelLogType, message);
}

// QJsonDocument can only hold an object or an array, so other values go through QVariant to text;
// null becomes an empty string.
QString excerptOf(const QJsonValue& value)
{
    QByteArray text;
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        text = value.toVariant().toString().toUtf8();
    return logExcerpt(QString::fromUtf8(text));
}

// IntelEntry::make() leaves keywords empty, and the store's backfill is queued only at its
// construction. Both paths that store new entries therefore pass them through here first.
QList<IntelEntry> withKeywords(QList<IntelEntry> entries)
{
    const KeywordExtractionService keywords;
    for (IntelEntry& entry : entries) {
        KeywordExtraction found = keywords.extract(entry.keywordText(), KeywordExtractionService::defaultLimit);
        entry.keywords = std::move(found.keywords);
        entry.entities = std::move(found.entities);
    }
    return entries;
}

// Turns a chat edit into the day's entries and stores them; the error text
// for the screen when the JSON is unusable (the store is then untouched).
std::optional<QString> applyEdit(IntelStore& store, const QString& json, const QDateTime& day,
                                 const QDateTime& now)
{
    noteViewModel(u"🔄", QStringLiteral("开始解析 JSON..."));
    noteViewModel(u"🔄", QStringLiteral("JSON 字符串: ") + logExcerpt(json));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Well-formed JSON with an array at the top is refused too. Only in that case did parsing
    // succeed, so only then is there a result to log below.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        noteViewModel(u"❌", QStringLiteral("JSON 解析失败，无法转换为字典"));
        if (error.error == QJsonParseError::NoError)
            noteViewModel(u"❌", QStringLiteral("解析结果: ") + excerptOf(QJsonValue(document.array())));
        return QStringLiteral("解析 JSON 失败：格式错误");
    }
    const QJsonObject object = document.object();
    const QString keys = object.keys().join(QStringLiteral(", "));
    noteViewModel(u"✅", QStringLiteral("JSON 解析成功"));
    noteViewModel(u"✅", QStringLiteral("解析后的字典键: ") + keys);
    const QJsonValue items = object.value(QStringLiteral("intel_entries"));
    const bool usable = items.isArray() && std::all_of(items.toArray().begin(), items.toArray().end(),
                                                       [](const QJsonValue& v) { return v.isObject(); });
    if (!usable) {
        noteViewModel(u"❌", QStringLiteral("未找到 intel_entries 字段"));
        noteViewModel(u"❌", QStringLiteral("可用字段: ") + keys);
        return QStringLiteral("解析 JSON 失败：未找到 intel_entries 字段");
    }
    const QJsonArray array = items.toArray();
    noteViewModel(u"✅", QStringLiteral("找到 ") + QString::number(array.size()) + QStringLiteral(" 条情报条目"));
    QList<IntelEntry> entries;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString number = QString::number(i + 1);
        const QJsonObject item = array.at(i).toObject();
        noteViewModel(u"🔄", QStringLiteral("处理第 ") + number + QStringLiteral(" 条情报..."));
        noteViewModel(u"🔄", QStringLiteral("条目字典: ") + excerptOf(item));
        const QJsonValue summary = item.value(QStringLiteral("summary"));
        const QJsonValue body = item.value(QStringLiteral("body"));
        // An incomplete item is skipped and does not fail the edit: of three items whose second
        // has no "body", the first and third are stored.
        if (!summary.isString() || !body.isString()) {
            noteViewModel(u"⚠️", QStringLiteral("第 ") + number + QStringLiteral(" 条情报缺少必要字段"));
            continue;
        }
        // Sources are optional, and one that is not a string discards them all: ["a", 3, "b"]
        // gives an empty list, while the entry itself is kept. Reading a stored record is stricter
        // and would fail it.
        QStringList sources;
        const QJsonValue given = item.value(QStringLiteral("sources"));
        if (given.isArray()) {
            for (const QJsonValue& source : given.toArray()) {
                if (!source.isString()) {
                    sources.clear();
                    break;
                }
                sources.append(source.toString());
            }
        }
        noteViewModel(u"✅", QStringLiteral("第 ") + number + QStringLiteral(" 条情报解析成功:"));
        logText(QStringLiteral("   - 概要: ") + logExcerpt(summary.toString()));
        logText(QStringLiteral("   - 正文长度: ") + QString::number(characterCount(body.toString())));
        logText(QStringLiteral("   - 来源: ") + sources.join(QStringLiteral(", ")));
        entries.append(IntelEntry::make(summary.toString(), body.toString(), sources, day, now));
    }
    noteViewModel(u"✅", QStringLiteral("共解析出 ") + QString::number(entries.size()) + QStringLiteral(" 条有效情报"));
    // The first change to the store, made after all items are parsed, so the error returns above
    // leave the day as it was. An edit is the whole new content of the day, not an addition:
    // entries it does not repeat are removed, and an empty list clears the day.
    store.replaceEntries(withKeywords(entries), day);
    noteViewModel(u"✅", QStringLiteral("情报已更新到存储"));
    return std::nullopt;
}

} // namespace

IntelViewModel::IntelViewModel(IntelStore& store, preferences::UserPreferences& preferences,
                               IntelAIService& service, Clock now, QObject* parent)
    : QObject(parent), m_store(store), m_preferences(preferences), m_service(service), m_now(std::move(now))
{
    // The parameter `now` hides the method of that name and has already been moved from, so
    // `this->` is needed. The date must be set before loadEntries(), which filters by it.
    m_selectedDate = this->now();
    connect(&m_store, &IntelStore::entriesChanged, this, &IntelViewModel::loadEntries);
    // The store loaded its list in its own constructor, before the connection above existed, so
    // the first fill is asked for directly.
    loadEntries();
    setupCalendarMonths();
}

IntelViewModel::~IntelViewModel() = default;

// An empty Clock means the system time; a supplied one lets the caller fix what counts as today.
QDateTime IntelViewModel::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

// Compares instants, not days: another time on the same day counts as a change. The method itself
// does not reload m_entries, which stay those of the earlier date until loadEntries() runs.
void IntelViewModel::setSelectedDate(const QDateTime& date)
{
    if (date == m_selectedDate)
        return;
    m_selectedDate = date;
    Q_EMIT selectedDateChanged();
}

void IntelViewModel::setChatInput(const QString& text)
{
    if (text == m_chatInput)
        return;
    m_chatInput = text;
    Q_EMIT chatInputChanged();
}

// Signals even when the same entry is set again, unlike the setters that return early on an equal
// value.
void IntelViewModel::setSelectedEntry(const std::optional<IntelEntry>& entry)
{
    m_selectedEntry = entry;
    Q_EMIT selectedEntryChanged();
}

void IntelViewModel::setSelectedTab(IntelTab tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

void IntelViewModel::setHistorySearchText(const QString& text)
{
    if (text == m_historySearchText)
        return;
    m_historySearchText = text;
    Q_EMIT historySearchTextChanged();
}

void IntelViewModel::setChatSectionHeight(double height)
{
    if (height == m_chatSectionHeight)
        return;
    m_chatSectionHeight = height;
    Q_EMIT chatSectionHeightChanged();
}

void IntelViewModel::setInputFieldHeight(double height)
{
    if (height == m_inputFieldHeight)
        return;
    m_inputFieldHeight = height;
    Q_EMIT inputFieldHeightChanged();
}

// No keyword and an empty keyword are different values here; historyEntries() skips the keyword
// filter only for the former.
void IntelViewModel::setSelectedKeyword(const std::optional<QString>& keyword)
{
    if (keyword == m_selectedKeyword)
        return;
    m_selectedKeyword = keyword;
    Q_EMIT selectedKeywordChanged();
}

void IntelViewModel::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT isLoadingTodayAutoIntelChanged();
}

void IntelViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void IntelViewModel::setCalendarDisplayMonths(QList<QDateTime> months)
{
    m_calendarDisplayMonths = std::move(months);
    Q_EMIT calendarDisplayMonthsChanged();
}

void IntelViewModel::appendChatMessage(IntelChatMessage::ChatRole role, const QString& content)
{
    m_chatMessages.append(IntelChatMessage::make(role, content, now()));
    Q_EMIT chatMessagesChanged();
}

// Runs on every entriesChanged() of the store as well as on direct calls. Both the list and the
// selection are copies, so they are taken anew each time, and the selection goes back to the day's
// first entry. During replaceEntries() for the selected day this runs twice: first the selection
// is cleared, then it lands on the first new entry.
void IntelViewModel::loadEntries()
{
    m_entries = m_store.entriesForDay(m_selectedDate);
    Q_EMIT entriesChanged();
    setSelectedEntry(m_entries.isEmpty() ? std::nullopt : std::optional<IntelEntry>(m_entries.first()));
}

void IntelViewModel::checkAndGenerateTodayIntel()
{
    // Evaluated before the flag is set, since it reads the flag. The flag is then set whether or
    // not a generation starts, so a later call finds it set and starts nothing. m_entries must
    // already be loaded for the selected date.
    const bool start = isSameDay(m_selectedDate, now()) && !m_hasCheckedTodayIntel && m_entries.isEmpty();
    m_hasCheckedTodayIntel = true;
    if (start)
        generateTodayIntel();
}

void IntelViewModel::generateTodayIntel()
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    // Copied now because the user may pick another date before the answer comes; the entries are
    // filed under the day they were requested for.
    const QDateTime day = m_selectedDate;
    const QPointer<IntelViewModel> self(this);
    IntelStore* store = &m_store;
    IntelAIService* service = &m_service;
    preferences::UserPreferences* preferences = &m_preferences;
    // The store outlives the screen: a generation that ends after the screen
    // has gone is still stored.
    preferences->whenApiKeysLoaded(store, [self, store, service, preferences, day] {
        // Read inside the callback, once the keys are loaded, so that the configuration can
        // include them.
        const ai::ScenarioConfig config = preferences->getScenarioConfig(ai::AIScenario::intelGeneration);
        service->generateDailyIntel(
            day, config.profile, config.model, config.timeout, store,
            [self, store, day](Result<QList<IntelEntry>> result) {
                // On failure the store keeps what it had for the day. The error and the loading
                // state are set before generationFinished(), so that its listeners see the final
                // state; the success path keeps the same order.
                if (!result) {
                    noteViewModel(u"❌", QStringLiteral("生成情报失败: ") + result.error().message);
                    if (self) {
                        self->setErrorMessage(QStringLiteral("生成情报失败: ") + result.error().message);
                        self->setLoading(false);
                        Q_EMIT self->generationFinished(false);
                    }
                    return;
                }
                store->replaceEntries(withKeywords(result.value()), day);
                if (self) {
                    // Shows the day selected at this moment, which may no longer be `day`.
                    self->loadEntries();
                    self->setLoading(false);
                    Q_EMIT self->generationFinished(true);
                }
            });
    });
}

// setEntries() signals, so loadEntries() refreshes the day and its selection before this method
// goes on. It does not save, hence the explicit scheduleSave(). An unknown id leaves the entries
// as they were but still signals and saves.
void IntelViewModel::deleteEntry(const QUuid& id)
{
    QList<IntelEntry> list = m_store.entries();
    list.removeIf([&id](const IntelEntry& entry) { return entry.id == id; });
    m_store.setEntries(std::move(list));
    m_store.scheduleSave();
    if (m_selectedEntry && m_selectedEntry->id == id)
        setSelectedEntry(m_entries.isEmpty() ? std::nullopt : std::optional<IntelEntry>(m_entries.first()));
}

// The month is taken in local time: at UTC+8, 16:30 UTC on 31 January is already 1 February, so
// the result is midnight on 1 February.
QDateTime IntelViewModel::monthStart(const QDateTime& date)
{
    const QDate day = date.toLocalTime().date();
    return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0));
}

// Walks back from the current month and prepends, so the list ends up oldest first: in March it is
// January, February, March. The other calendar methods rely on that order when they take first()
// and last(). A month whose start is no valid time is left out, so the list can be shorter than
// three.
void IntelViewModel::setupCalendarMonths()
{
    const QDateTime current = monthStart(now());
    QList<QDateTime> months;
    for (int offset : {0, -1, -2}) {
        const QDateTime month = monthStart(QDateTime(current.date().addMonths(offset), QTime(0, 0)));
        if (month.isValid())
            months.prepend(month);
    }
    setCalendarDisplayMonths(months);
}

// Moves on by a whole window without overlap: January to March becomes April to June. Counting
// from the last month shown works because entries are first days of months, which addMonths()
// never has to clamp to a shorter month.
void IntelViewModel::showNextMonths()
{
    if (m_calendarDisplayMonths.isEmpty()) {
        setupCalendarMonths();
        return;
    }
    const QDate last = m_calendarDisplayMonths.last().toLocalTime().date();
    QList<QDateTime> months;
    for (int offset : {1, 2, 3}) {
        const QDateTime month = monthStart(QDateTime(last.addMonths(offset), QTime(0, 0)));
        if (month.isValid())
            months.append(month);
    }
    // With no valid month to show, the current window stays.
    if (!months.isEmpty())
        setCalendarDisplayMonths(months);
}

// The mirror of showNextMonths(), counting back from the first month shown: January to March
// becomes October to December of the year before. Offsets run away from the window, so prepending
// keeps the oldest first.
void IntelViewModel::showPreviousMonths()
{
    if (m_calendarDisplayMonths.isEmpty()) {
        setupCalendarMonths();
        return;
    }
    const QDate first = m_calendarDisplayMonths.first().toLocalTime().date();
    QList<QDateTime> months;
    for (int offset : {-1, -2, -3}) {
        const QDateTime month = monthStart(QDateTime(first.addMonths(offset), QTime(0, 0)));
        if (month.isValid())
            months.prepend(month);
    }
    if (!months.isEmpty())
        setCalendarDisplayMonths(months);
}

// Counts over the whole store, not only the entries of the selected day.
QHash<QString, int> IntelViewModel::keywordFrequency(const QDateTime& from, const QDateTime& to) const
{
    return m_keywords.keywordFrequency(m_store.entries(), DayRange{from, to});
}

// Covers the months on show, from the first day of the first to the last day of the last, both
// given as local midnight: January to March asks for 1 January to 31 March. daysInMonth() takes
// care of short months and leap years. If the last day has no valid midnight, the start of the
// last month is used instead.
QHash<QString, int> IntelViewModel::displayedKeywordFrequency() const
{
    if (m_calendarDisplayMonths.isEmpty())
        return {};
    const QDateTime from = QDateTime(m_calendarDisplayMonths.first().toLocalTime().date(), QTime(0, 0));
    const QDate lastMonth = m_calendarDisplayMonths.last().toLocalTime().date();
    QDateTime to(QDate(lastMonth.year(), lastMonth.month(), lastMonth.daysInMonth()), QTime(0, 0));
    if (!to.isValid())
        to = m_calendarDisplayMonths.last();
    return keywordFrequency(from, to);
}

bool IntelViewModel::hasIntel(const QDateTime& date) const
{
    return m_store.hasEntriesOn(date);
}

// Leaves out today by the clock, not by the selected date. The keyword and the search text must
// both match when both are set, and case is ignored. The keyword has to equal a whole tag or occur
// inside the summary or body; the search text may also occur inside a source or a tag. So for an
// entry tagged "Airport", with "port" nowhere in its texts, the search "port" finds it and the
// keyword "port" does not.
QList<IntelEntry> IntelViewModel::historyEntries() const
{
    const LocalDays today(now());
    const QString keyword = m_selectedKeyword ? m_selectedKeyword->toLower() : QString();
    const QString search = m_historySearchText.toLower();
    QList<IntelEntry> out;
    for (const IntelEntry& entry : m_store.entries()) {
        if (today.contains(entry.date))
            continue;
        if (m_selectedKeyword) {
            const bool tagged = std::any_of(entry.keywords.cbegin(), entry.keywords.cend(),
                                            [&keyword](const QString& k) { return k.toLower() == keyword; });
            if (!tagged && !entry.summary.toLower().contains(keyword) && !entry.body.toLower().contains(keyword))
                continue;
        }
        if (!search.isEmpty()) {
            const auto inList = [&search](const QStringList& list) {
                return std::any_of(list.cbegin(), list.cend(),
                                   [&search](const QString& item) { return item.toLower().contains(search); });
            };
            if (!entry.summary.toLower().contains(search) && !entry.body.toLower().contains(search) &&
                !inList(entry.sources) && !inList(entry.keywords))
                continue;
        }
        out.append(entry);
    }
    // The store's list is sorted only on loading, and replaceEntries() appends at the end whatever
    // the date, so the result is sorted here. Entries stored together share one exact date, and
    // the stable sort keeps them in their given order.
    std::stable_sort(out.begin(), out.end(),
                     [](const IntelEntry& a, const IntelEntry& b) { return a.date > b.date; });
    return out;
}

// Blank input sets an error and neither reaches the transcript nor the service. Otherwise the
// user's line is appended before the request is made, so it stands ahead of the reply.
void IntelViewModel::sendChatMessage()
{
    const QString text = m_chatInput.trimmed();
    if (text.isEmpty()) {
        setErrorMessage(QStringLiteral("请输入消息"));
        return;
    }
    appendChatMessage(IntelChatMessage::ChatRole::user, text);
    setChatInput(QString());
    processChatMessage(text);
}

void IntelViewModel::processChatMessage(const QString& text)
{
    setErrorMessage(std::nullopt);
    QStringList summaries;
    // The service gets the summaries of the entries loaded at this moment; a change made while it
    // works is not seen by it.
    for (const IntelEntry& entry : std::as_const(m_entries))
        summaries.append(entry.summary);
    const QDateTime day = m_selectedDate;
    const QPointer<IntelViewModel> self(this);
    IntelStore* store = &m_store;
    IntelAIService* service = &m_service;
    preferences::UserPreferences* preferences = &m_preferences;
    // Copied so that the callback can still tell the time after this object is gone.
    const Clock clock = m_now;
    // The copies are all locals. Using a member in this lambda would capture `this` as well and
    // get round the check that `self` provides.
    preferences->whenApiKeysLoaded(store, [=] {
        // Chat shares the scenario of the daily generation, so a change to that setting affects
        // both.
        const ai::ScenarioConfig config = preferences->getScenarioConfig(ai::AIScenario::intelGeneration);
        service->chat(
            day, text, summaries, config.profile, config.model, config.timeout, store,
            [self, store, day, clock](Result<IntelChatReply> result) {
                // A failure is shown twice, as the screen's error and as an assistant line, so
                // that the user's message does not stay unanswered in the transcript.
                if (!result) {
                    noteViewModel(u"❌", QStringLiteral("聊天失败: ") + result.error().message);
                    if (self) {
                        self->setErrorMessage(QStringLiteral("聊天失败: ") + result.error().message);
                        self->appendChatMessage(IntelChatMessage::ChatRole::assistant,
                                                QStringLiteral("抱歉，处理失败：") + result.error().message);
                        Q_EMIT self->chatReplyArrived();
                    }
                    return;
                }
                // The reply is shown before the edit is tried, so it stays in the transcript even
                // if the edit turns out to be unusable.
                if (self)
                    self->appendChatMessage(IntelChatMessage::ChatRole::assistant, result.value().reply);
                if (!result.value().editJSON) {
                    noteViewModel(u"ℹ️", QStringLiteral("AI 返回普通对话，未检测到 JSON 格式"));
                } else {
                    const QString json = *result.value().editJSON;
                    noteViewModel(u"🔄", QStringLiteral("收到 JSON 替换指令，开始处理..."));
                    noteViewModel(u"🔄", QStringLiteral("JSON 内容: ") + logExcerpt(json));
                    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
                    // Applied whether or not the screen still exists. The entries are dated with
                    // the day the message was sent for, while their creation time is that of the
                    // reply's arrival.
                    const std::optional<QString> error = applyEdit(*store, json, day, now);
                    if (self) {
                        if (error) {
                            self->setErrorMessage(error);
                        } else {
                            // Done before the log line below, which reports the number of entries
                            // now loaded.
                            self->loadEntries();
                            noteViewModel(u"✅", QStringLiteral("情报列表已刷新，当前有 ") +
                                            QString::number(self->entries().size()) + QStringLiteral(" 条情报"));
                        }
                    }
                }
                // Comes last, after the transcript, entries and error are up to date. The failure
                // path returns early with its own signal, so one reply gives one signal.
                if (self)
                    Q_EMIT self->chatReplyArrived();
            });
    });
}

} // namespace tarno::intel
