/*
 * Keeps the to-do screen's state and turns user actions, dictated speech and AI replies into
 * changes of the store. Typed or dictated text goes to processWithAI, which sends it with a
 * summary of the store to the AI service; the returned operations are applied to the store one by
 * one, and their count decides between a success and an error message. The view model keeps no
 * list of its own: queries read the store each time, and the store's signals are passed on as
 * changed(). Work that may finish after the screen has gone is written as static functions or
 * queued calls that need only the store.
 */
#include "todo/AITodoViewModel.h"

#include "ai/AIScenario.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "speech/SpeechRecognizer.h"
#include "todo/AITodoAIService.h"
#include "todo/AITodoStore.h"
#include "voice/FieldDictation.h"
#include "voice/VoiceInputService.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

namespace tarno::todo {
namespace {

constexpr auto kAITodoViewModelLogType = u"AITodoViewModel";
// Real time before TimeScale, as with the store's save delay.
constexpr int kSuccessClearMs = 3000;

// Turns the id text of an operation into a position in the active list. A missing id, text that is
// no UUID and an id found only among archived items all give nullopt. The position holds only
// until the list next changes, so use it at once.
std::optional<qsizetype> activeIndex(const AITodoStore& store, const std::optional<QString>& todoId)
{
    if (!todoId)
        return std::nullopt;
    const auto id = platform::RecordCodec::decodeUuid(QJsonValue(*todoId));
    if (!id)
        return std::nullopt;
    const auto& items = store.activeTodos();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == *id)
            return i;
    }
    return std::nullopt;
}

// The priorities an "add" may name; anything else lands in the last one.
AITodoPriority addPriority(const std::optional<QString>& raw)
{
    if (raw) {
        if (const auto p = priorityFromRaw(*raw))
            return *p;
    }
    return AITodoPriority::notImportantNotUrgent;
}

} // namespace

AITodoViewModel::AITodoViewModel(QObject* parent) : AITodoViewModel(sharedServices(), parent) {}

// The store is required, since it is connected to and read without a check. Preferences and
// recognizer may be null and are tested before use.
AITodoViewModel::AITodoViewModel(Services services, QObject* parent)
    : QObject(parent), m_services(services)
{
    AITodoStore* store = m_services.store;
    // All three lists lead to the same signal, so a view that listens to changed() alone sees
    // store changes as well as this object's own state.
    connect(store, &AITodoStore::activeTodosChanged, this, &AITodoViewModel::changed);
    connect(store, &AITodoStore::archivedTodosChanged, this, &AITodoViewModel::changed);
    connect(store, &AITodoStore::groupsChanged, this, &AITodoViewModel::changed);
    preferences::UserPreferences* preferences = m_services.preferences;
    speech::SpeechRecognizer* recognizer = m_services.recognizer;
    // Stays empty without a recognizer. The function below holds a plain pointer, so the
    // recognizer must outlive the dictation object.
    voice::FieldDictation::Transcriber transcribe;
    if (recognizer) {
        transcribe = [recognizer](const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                                  double sampleRate, QObject* context, voice::FieldDictation::TextCallback done) {
            recognizer->transcribeSamples(pcm, channels, language, sampleRate, context, std::move(done));
        };
    }
    // The language is passed as a function, not a value, so a preference changed later is seen the
    // next time dictation asks. Being a child of this object, the dictation goes away with it.
    m_dictation = new voice::FieldDictation(
        m_services.voice,
        [preferences] {
            return preferences ? preferences->transcriptLanguage() : voice::TranscriptLanguage::auto_;
        },
        std::move(transcribe), this);
    connect(m_dictation, &voice::FieldDictation::started, this, &AITodoViewModel::onRecordingStarted);
    connect(m_dictation, &voice::FieldDictation::failed, this, [this](const QString& message) {
        setIsRecording(false);
        setAiErrorMessage(message);
    });
    // The transcript is shown in the input field and then submitted at once, with no confirming
    // step. An empty transcript ends in processWithAI's empty-input error.
    connect(m_dictation, &voice::FieldDictation::transcribed, this, [this](const QString& text) {
        setInputText(text);
        processWithAI(text);
    });
}

AITodoViewModel::~AITodoViewModel() = default;

AITodoViewModel::Services AITodoViewModel::sharedServices()
{
    // Created on the first call and never deleted, so requests can outlive any view model that
    // started them.
    static AITodoAIService* service = new AITodoAIService();
    return Services{&AITodoStore::shared(), service, &preferences::UserPreferences::shared(),
                    &voice::VoiceInputService::shared(), &speech::SpeechRecognizer::shared()};
}

// The pattern of all the setters here: an equal value returns early, so a view writing back what
// it has just read causes no signal loop; the field is assigned before the signals, so slots read
// the new value; the specific signal comes before changed().
void AITodoViewModel::setInputText(const QString& text)
{
    if (text == m_inputText)
        return;
    m_inputText = text;
    Q_EMIT inputTextChanged();
    Q_EMIT changed();
}

void AITodoViewModel::setIsRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
    Q_EMIT changed();
}

void AITodoViewModel::setIsProcessingAI(bool processing)
{
    if (processing == m_isProcessingAI)
        return;
    m_isProcessingAI = processing;
    Q_EMIT isProcessingAIChanged();
    Q_EMIT changed();
}

// nullopt means no message. Error and success texts share messagesChanged(), so a listener has to
// read both.
void AITodoViewModel::setAiErrorMessage(const std::optional<QString>& message)
{
    if (message == m_aiErrorMessage)
        return;
    m_aiErrorMessage = message;
    Q_EMIT messagesChanged();
    Q_EMIT changed();
}

void AITodoViewModel::setAiSuccessMessage(const std::optional<QString>& message)
{
    if (message == m_aiSuccessMessage)
        return;
    m_aiSuccessMessage = message;
    Q_EMIT messagesChanged();
    Q_EMIT changed();
}

void AITodoViewModel::setViewMode(TodoViewMode mode)
{
    if (mode == m_viewMode)
        return;
    m_viewMode = mode;
    Q_EMIT viewModeChanged();
    Q_EMIT changed();
}

void AITodoViewModel::setShowCompletedTodos(bool show)
{
    if (show == m_showCompletedTodos)
        return;
    m_showCompletedTodos = show;
    Q_EMIT showCompletedTodosChanged();
    Q_EMIT changed();
}

QList<AITodoItem> AITodoViewModel::filteredTodos() const
{
    QList<AITodoItem> out;
    for (const AITodoItem& item : store().activeTodos()) {
        if (isShown(item))
            out.append(item);
    }
    return out;
}

QList<AITodoItem> AITodoViewModel::todosForPriority(AITodoPriority priority) const
{
    QList<AITodoItem> out;
    for (const AITodoItem& item : store().activeTodos()) {
        if (item.priority == priority && isShown(item))
            out.append(item);
    }
    return out;
}

// The direction comes from the status in the passed copy, not from a fresh look at the store, so
// hand in a current item.
void AITodoViewModel::toggleTodoCompletion(const AITodoItem& item)
{
    if (item.status == AITodoStatus::completed)
        store().uncompleteTodo(item.id);
    else
        store().completeTodo(item.id);
}

void AITodoViewModel::updateTodoPriority(const AITodoItem& item, AITodoPriority priority)
{
    updateTodoPriority(store(), item, priority);
}

void AITodoViewModel::updateTodoPriority(AITodoStore& store, const AITodoItem& item, AITodoPriority priority)
{
    logLine(u"🔄", kAITodoViewModelLogType, QStringLiteral("updateTodoPriority 被调用"));
    logText(QStringLiteral("   Todo ID: ") + platform::RecordCodec::encodeUuid(item.id));
    logText(QStringLiteral("   当前优先级: ") + displayName(item.priority));
    logText(QStringLiteral("   新优先级: ") + displayName(priority));
    AITodoItem copy = item;
    copy.priority = priority;
    copy.updatedAt = store.now();
    logText(QStringLiteral("   更新后的 todo priority: ") + displayName(copy.priority));
    store.updateTodo(copy);
    // Reads the item back for the log only; the result changes nothing.
    for (const AITodoItem& stored : store.activeTodos()) {
        if (stored.id == item.id) {
            logText(QStringLiteral("   ✅ 验证：store 中的优先级已更新为: ") + displayName(stored.priority));
            return;
        }
    }
    logText(QStringLiteral("   ⚠️ 警告：更新后在 store 中未找到该 todo"));
}

// For an ordinary board this is the store's list, less completed items when they are hidden. A
// default board also adopts the items of its priority whose groupId is empty or names no board of
// that priority.
QList<AITodoItem> AITodoViewModel::todosForGroup(const AITodoGroup& group)
{
    QList<AITodoItem> in = store().todosInGroup(group);
    if (group.isDefault) {
        QSet<QUuid> known;
        for (const AITodoGroup& g : store().groupsForPriority(group.priority))
            known.insert(g.id);
        QSet<QUuid> present;
        for (const AITodoItem& item : std::as_const(in))
            present.insert(item.id);
        QList<QUuid> orphans;
        for (const AITodoItem& item : store().activeTodos()) {
            // Hidden completed items are passed over here, so they are adopted only by a query
            // made while completed items are shown.
            if (item.priority != group.priority || (item.groupId && known.contains(*item.groupId)) || !isShown(item))
                continue;
            if (present.contains(item.id))
                continue;
            // The returned copy already carries the new board, so the caller sees the same result
            // before and after the queued move.
            AITodoItem moved = item;
            moved.groupId = group.id;
            in.append(moved);
            orphans.append(item.id);
        }
        if (!orphans.isEmpty()) {
            // After the query, so a view building from the store's signal
            // never rebuilds inside its own rebuild.
            QPointer<AITodoStore> target = &store();
            // Copied out because the group reference may no longer be valid when the timer fires.
            const QUuid groupId = group.id;
            const AITodoPriority priority = group.priority;
            // With the store as context, the call is dropped if the store goes first, and it still
            // runs if only the view model has gone.
            QTimer::singleShot(0, target.data(), [target, orphans, groupId, priority] {
                // Boards and items may have changed since the query, so everything is checked
                // again: a deleted board cancels the move, and an item that has since gained a
                // valid board or another priority is left alone. This also covers two queries made
                // before the timer fires, where the second call finds the items already placed.
                QSet<QUuid> known;
                for (const AITodoGroup& g : target->groupsForPriority(priority))
                    known.insert(g.id);
                if (!known.contains(groupId))
                    return;
                QList<AITodoItem> updates;
                const QDateTime now = target->now();
                for (const AITodoItem& item : target->activeTodos()) {
                    if (!orphans.contains(item.id) || item.priority != priority ||
                        (item.groupId && known.contains(*item.groupId)))
                        continue;
                    AITodoItem copy = item;
                    copy.groupId = groupId;
                    copy.updatedAt = now;
                    updates.append(copy);
                }
                target->updateTodos(updates);
            });
        }
    }
    if (!m_showCompletedTodos)
        in.removeIf([](const AITodoItem& item) { return item.status == AITodoStatus::completed; });
    return in;
}

void AITodoViewModel::resetGroupsToDefault(AITodoPriority priority)
{
    // A list of its own, so deleting boards from the store does not disturb the loop.
    QList<AITodoGroup> boards = store().groupsForPriority(priority);
    if (boards.isEmpty())
        boards = store().ensureDefaultGroup(priority);
    for (const AITodoGroup& board : std::as_const(boards)) {
        if (!board.isDefault)
            store().deleteGroup(board);
    }
    // If none of the boards was a default one, the loop has removed them all, and the priority
    // needs a new one.
    store().ensureDefaultGroup(priority);
}

// Recording state is not set here but in onRecordingStarted, so it turns on only once dictation
// reports that it has started.
void AITodoViewModel::startVoiceInput()
{
    m_dictation->start();
}

void AITodoViewModel::onRecordingStarted()
{
    setIsRecording(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);
}

// Does nothing unless a recording runs, so a repeated call is harmless. The text or the failure
// arrives later through the handlers connected in the constructor.
void AITodoViewModel::finishVoiceInput()
{
    if (!m_dictation->isRecording())
        return;
    setIsRecording(false);
    m_dictation->finish();
}

void AITodoViewModel::showSuccess(const QString& message)
{
    setAiSuccessMessage(message);
    // Clears whatever the line holds by then.
    QTimer::singleShot(platform::TimeScale::scaled(kSuccessClearMs), this,
                       [this] { setAiSuccessMessage(std::nullopt); });
}

// A given text is used as it stands; only the input field is trimmed. Empty input stops before the
// processing flag is set, and after that point both outcomes of the reply clear it.
void AITodoViewModel::processWithAI(const std::optional<QString>& text)
{
    const QString input = text ? *text : m_inputText.trimmed();
    if (input.isEmpty()) {
        setAiErrorMessage(QStringLiteral("请输入内容"));
        return;
    }
    setIsProcessingAI(true);
    setAiErrorMessage(std::nullopt);
    setAiSuccessMessage(std::nullopt);

    ai::ScenarioConfig config;
    if (m_services.preferences)
        config = m_services.preferences->getScenarioConfig(ai::AIScenario::todoParsing);
    const QString summary = store().todoSummaryForAI();

    // Becomes null when the view model is destroyed, so each use in the callback is checked first,
    // while the operations go to the store regardless.
    QPointer<AITodoViewModel> self = this;
    AITodoStore* target = &store();
    // The store is the context: a reply that comes after the screen has gone
    // is still applied.
    m_services.aiService->parseUserInput(
        input, summary, config.profile, config.model, config.timeout, target,
        [self, target](Result<QList<AITodoOperation>> result) {
            if (!result) {
                logLine(u"❌", kAITodoViewModelLogType,
                        QStringLiteral("AI 处理失败: ") + QString::number(result.error().code) +
                            QStringLiteral(" ") + result.error().message);
                if (self) {
                    self->setAiErrorMessage(QStringLiteral("AI 处理失败: ") + result.error().message);
                    self->setIsProcessingAI(false);
                }
                return;
            }
            // Comes before the check of self on purpose: the user's request takes effect even if
            // the screen was closed meanwhile.
            const int applied = applyOperations(*target, result.value());
            if (!self)
                return;
            // Zero covers more than an empty reply: operations with unknown ids, or completing an
            // item already done, are not counted either.
            if (applied > 0) {
                self->setInputText(QString());
                self->showSuccess(QStringLiteral("成功处理 ") + QString::number(applied) +
                                  QStringLiteral(" 个操作"));
            } else {
                // The text stays, for the user to rephrase.
                self->setAiErrorMessage(QStringLiteral("AI 未能识别出有效的操作，请尝试更明确的表达"));
            }
            self->setIsProcessingAI(false);
        });
}

int AITodoViewModel::applyOperations(const QList<AITodoOperation>& operations)
{
    return applyOperations(store(), operations);
}

// The result is in UTC: "2025-01-16T09:00:00+08:00" becomes 01:00 UTC on the same day. Text
// without an offset is refused, so it is never taken for local time.
std::optional<QDateTime> AITodoViewModel::parseDueDate(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; "2025-02-30T09:00:00Z" matches it but is no real date,
    // and is caught by isValid().
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// An operation that cannot be used is skipped without stopping the rest. Ids are looked up afresh
// for each one, so later operations act on what earlier ones left. An update counts even when it
// brings no usable field, as it still renews updatedAt.
int AITodoViewModel::applyOperations(AITodoStore& store, const QList<AITodoOperation>& operations)
{
    using Type = AITodoOperation::OperationType;
    int applied = 0;
    for (const AITodoOperation& op : operations) {
        if (op.type == Type::add) {
            if (!op.title || op.title->isEmpty())
                continue;
            const AITodoPriority priority = addPriority(op.priority);
            const QList<AITodoGroup> board = store.ensureDefaultGroup(priority);
            const QDateTime now = store.now();
            AITodoItem item;
            item.id = QUuid::createUuid();
            item.title = *op.title;
            item.description = op.description;
            item.priority = priority;
            item.status = AITodoStatus::pending;
            // A badly written date leaves the new item without one; the item is still added.
            item.dueDate = op.dueDate ? parseDueDate(*op.dueDate) : std::nullopt;
            item.createdAt = now;
            item.updatedAt = now;
            if (!board.isEmpty())
                item.groupId = board.first().id;
            store.addTodo(item);
            ++applied;
            continue;
        }
        // From here on the operation needs an existing active item; archived ones are not reached.
        const auto index = activeIndex(store, op.todoId);
        if (!index)
            continue;
        // A copy, not a reference, because the store calls below change the list it comes from.
        const AITodoItem item = store.activeTodos().at(*index);
        switch (op.type) {
        // Handled above; listed so that the switch names this type without a default branch.
        case Type::add:
            break;
        case Type::update: {
            AITodoItem copy = item;
            if (op.title)
                copy.title = *op.title;
            if (op.description)
                copy.description = *op.description;
            // An unknown priority keeps the current one, unlike in an add, where it falls to the
            // last.
            if (op.priority) {
                if (const auto p = priorityFromRaw(*op.priority))
                    copy.priority = *p;
            }
            // A due date the model wrote badly keeps the one the item has.
            if (op.dueDate) {
                if (const auto due = parseDueDate(*op.dueDate))
                    copy.dueDate = *due;
            }
            copy.updatedAt = store.now();
            store.updateTodo(copy);
            ++applied;
            break;
        }
        case Type::remove:
            store.deleteTodo(item.id);
            ++applied;
            break;
        case Type::complete:
            // Already done stays done: reopening is not what was asked.
            if (item.status != AITodoStatus::completed) {
                store.completeTodo(item.id);
                ++applied;
            }
            break;
        case Type::setPriority:
            if (op.priority) {
                if (const auto p = priorityFromRaw(*op.priority)) {
                    updateTodoPriority(store, item, *p);
                    ++applied;
                }
            }
            break;
        // A missing or badly written date changes nothing and is not counted, so this operation
        // cannot remove a due date.
        case Type::setDueDate:
            if (op.dueDate) {
                if (const auto due = parseDueDate(*op.dueDate)) {
                    AITodoItem copy = item;
                    copy.dueDate = *due;
                    copy.updatedAt = store.now();
                    store.updateTodo(copy);
                    ++applied;
                }
            }
            break;
        }
    }
    return applied;
}

} // namespace tarno::todo
