/*
 * Keeps chat sessions and their messages in memory and mirrors them to two stored JSON texts. The
 * constructor starts one worker job that decodes both; the result comes back through a queued
 * call, or through flush when that cannot wait, and applyLoad merges it once. Edits change the
 * lists, emit signals and restart a single timer, whose timeout calls save. There each storage
 * gets a closure that does the encoding away from the calling thread. Until m_loaded is set, save
 * only notes that it was asked for.
 */
#include "chat/ChatManager.h"

#include "ai/AIEndpoint.h"
#include "platform/Characters.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/RecordStore.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tarno::chat {
namespace {

constexpr auto kChatManagerLogType = u"ChatManager";

using platform::RecordArrayStorage;

struct DecodedSessions
{
    QList<ChatSession> sessions;
};

struct DecodedMessages
{
    ChatManager::MessageMap messages;
};

// The file's text did not decode whole: a copy goes aside first.
void keepAsideIfIncomplete(const RecordArrayStorage& storage, const QByteArray& bytes, bool parsed,
                           int rejected)
{
    // A text that fails to parse is kept whatever the count says; otherwise one rejected record is
    // enough. With 3 rejected records the number 3 becomes part of the reason, and with 0 no copy
    // is made.
    if (!parsed)
        storage.keepAside(bytes, QStringLiteral("无法解析"));
    else if (rejected > 0)
        storage.keepAside(bytes, QString::number(rejected) + QStringLiteral(" 条记录无法读取"));
}

DecodedSessions decodeSessions(const RecordArrayStorage& storage)
{
    DecodedSessions out;
    const RecordArrayStorage::StoredText stored = storage.read();
    // Nothing stored is the normal first start: the result is empty and no copy is put aside.
    if (!stored.present)
        return out;
    RecordArrayStorage::LoadReport report;
    const bool parsed = RecordArrayStorage::decodeArray(
        stored.bytes,
        [&out](const QJsonObject& object) {
            // A session that fails to decode is left out of the list, and the false return tells
            // decodeArray so. The others keep their stored order, which applyLoad relies on.
            std::optional<ChatSession> session = ChatSession::fromJson(object);
            if (!session)
                return false;
            out.sessions.append(std::move(*session));
            return true;
        },
        report);
    keepAsideIfIncomplete(storage, stored.bytes, parsed, report.rejected);
    return out;
}

DecodedMessages decodeMessages(const RecordArrayStorage& storage)
{
    DecodedMessages out;
    const RecordArrayStorage::StoredText stored = storage.read();
    if (!stored.present)
        return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored.bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        keepAsideIfIncomplete(storage, stored.bytes, false, 0);
        return out;
    }
    int rejected = 0;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A name that is no UUID, or a second name for one UUID, cannot
        // come from our own writing: such lists are skipped.
        const std::optional<QUuid> id = platform::RecordCodec::decodeUuid(it.key());
        // A list skipped here counts as one rejection however many messages it holds, while inside
        // an accepted list each bad message counts by itself. One skipped list of 40 messages plus
        // two bad messages elsewhere gives 3.
        if (!id || out.messages.contains(*id) || !it.value().isArray()) {
            ++rejected;
            continue;
        }
        QList<ChatMessage> list;
        for (const QJsonValue& item : it.value().toArray()) {
            std::optional<ChatMessage> message =
                item.isObject() ? ChatMessage::fromJson(item.toObject()) : std::nullopt;
            if (message)
                list.append(std::move(*message));
            else
                ++rejected;
        }
        // The entry is made even when no message in the list could be read, so the session keeps
        // an empty list.
        out.messages.insert(*id, std::move(list));
    }
    // The text did parse by now, so only the rejection count decides whether a copy is kept.
    keepAsideIfIncomplete(storage, stored.bytes, true, rejected);
    return out;
}

QByteArray encodeSessions(const QList<ChatSession>& sessions)
{
    // The array keeps the list's order, so the position of each session survives a save and a
    // load.
    QJsonArray array;
    for (const ChatSession& s : sessions)
        array.append(s.toJson());
    return platform::RecordArrayStorage::encodeArray(array);
}

// Each session's messages; the object orders its members itself.
using MessageLists = QList<std::pair<QUuid, QList<ChatMessage>>>;

QByteArray encodeMessages(const MessageLists& messages)
{
    QJsonObject object;
    for (const auto& [id, messageList] : messages) {
        QJsonArray list;
        for (const ChatMessage& m : messageList)
            list.append(m.toJson());
        object.insert(platform::RecordCodec::encodeUuid(id), list);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The record with this id in a list of sessions or messages.
template <class List> auto findById(List& list, const QUuid& id)
{
    // Returns an iterator, or end() when the id is unknown. On a non-const list begin() detaches,
    // so a list still shared with a pending snapshot is copied at this point, before the caller
    // writes through the iterator.
    return std::find_if(list.begin(), list.end(), [&](const auto& record) { return record.id == id; });
}

} // namespace

// Filled by the worker and read by the owning thread only after the job has posted its queued call
// or the pool has gone idle, so it needs no lock.
struct ChatManager::LoadResult
{
    DecodedSessions sessions;
    DecodedMessages messages;
};

QString ChatManager::sessionsStorageKey()
{
    return QStringLiteral("chatSessions");
}

QString ChatManager::messagesStorageKey()
{
    return QStringLiteral("chatMessages");
}

ChatManager::ChatManager(platform::DefaultsStore& defaults, QObject* parent)
    : ChatManager(defaults, {}, parent)
{
}

ChatManager::ChatManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_pool(std::make_unique<QThreadPool>())
{
    // One thread that never expires runs the load job, and finishLoadNow can wait for it by
    // waiting for the whole pool.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(-1);
    // The manager keeps its own debounce for both files.
    m_sessionsStorage = new RecordArrayStorage(defaults, sessionsStorageKey(), std::chrono::milliseconds{0},
                                               QStringView(kChatManagerLogType).toString(), this);
    m_messagesStorage = new RecordArrayStorage(defaults, messagesStorageKey(), std::chrono::milliseconds{0},
                                               QStringView(kChatManagerLogType).toString(), this);
    for (RecordArrayStorage* storage : {m_sessionsStorage, m_messagesStorage}) {
        // The key is captured by value because the loop variable is gone when the signal arrives.
        // A write that failed emits nothing.
        connect(storage, &RecordArrayStorage::saved, this, [this, key = storage->key()](bool written) {
            if (written)
                Q_EMIT stored(key);
        });
    }
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    connect(m_saveTimer, &QTimer::timeout, this, &ChatManager::save);
    // Without an application object there is no quit signal to connect to, and the last save then
    // depends on the destructor or on a direct flush.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ChatManager::flush);
    startLoading();
}

ChatManager::~ChatManager()
{
    // The flush has to come first, while the storages and the pool still exist. The wait after it
    // covers a worker job that has posted its result but not yet returned, since that job uses
    // this object.
    flush();
    m_pool->waitForDone();
}

ChatManager& ChatManager::shared()
{
    // Nothing here deletes this instance, so its destructor does not run at exit; the aboutToQuit
    // connection made in the constructor does the last flush.
    static ChatManager* instance = new ChatManager(platform::DefaultsStore::standard());
    return *instance;
}

QDateTime ChatManager::now() const
{
    // UTC, as ChatMessage::make stamps: a local time takes the process-wide
    // time zone lock here and again for every date the writer encodes, so an
    // append would wait for the writer.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

QList<ChatMessage> ChatManager::messagesOf(const QUuid& sessionId) const
{
    // value() gives an empty list for an unknown id without adding an entry, which operator[]
    // would do.
    return m_messages.value(sessionId);
}

std::optional<ChatSession> ChatManager::session(const QUuid& sessionId) const
{
    const auto it = findById(m_sessions, sessionId);
    if (it == m_sessions.end())
        return std::nullopt;
    return *it;
}

void ChatManager::willChange()
{
    Q_EMIT objectWillChange();
}

void ChatManager::changedSessions()
{
    Q_EMIT sessionsChanged();
}

void ChatManager::changedMessages(const QUuid& sessionId)
{
    Q_EMIT messagesChanged(sessionId);
}

ChatSession ChatManager::createSession(const std::optional<QString>& title, const QString& model)
{
    const QDateTime moment = now();
    ChatSession session;
    session.id = QUuid::createUuid();
    // Only an absent title gets the default; an empty string is kept as given. The moment is
    // normally UTC, hence the conversion: 06:07 UTC reads as 14:07 in a UTC+8 zone.
    session.title = title.value_or(QStringLiteral("新对话 ") +
                                   moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    session.model = model;
    session.createdAt = moment;
    session.updatedAt = moment;

    willChange();
    m_sessions.prepend(session);
    m_messages.insert(session.id, {});
    bool trimmedMessages = false;
    // A new session goes to the front, so the last one is the one to drop: with 1000 present the
    // prepend makes 1001 and one round removes one. The id must be read before removeLast, as the
    // messages are found through it.
    while (m_sessions.size() > maxSessions) {
        trimmedMessages |= m_messages.remove(m_sessions.last().id) > 0;
        m_sessions.removeLast();
    }
    changedSessions();
    // Dropping sessions touches more than one message list, which the null id tells listeners;
    // otherwise only the new session's list is named.
    changedMessages(trimmedMessages ? QUuid() : session.id);
    scheduleSave();
    return session;
}

void ChatManager::updateSessionModel(const ChatSession& session)
{
    // The lookup comes before any signal, so an unknown id causes neither a notification nor a
    // save. The whole record is replaced, not just its model, and it keeps its place in the list.
    const auto it = findById(m_sessions, session.id);
    if (it == m_sessions.end())
        return;
    willChange();
    ChatSession copy = session;
    copy.updatedAt = now();
    *it = copy;
    changedSessions();
    scheduleSave();
}

void ChatManager::deleteSession(const QUuid& sessionId)
{
    willChange();
    const bool hadSession = m_sessions.removeIf([&](const ChatSession& s) { return s.id == sessionId; }) > 0;
    const bool hadMessages = m_messages.remove(sessionId) > 0;
    // Noted even when the session is not known here, because it may be in the stored data still
    // being read; applyLoad uses the set to leave it out.
    if (!m_loaded)
        m_deletedWhileLoading.insert(sessionId);
    if (hadSession)
        changedSessions();
    if (hadMessages)
        changedMessages(sessionId);
    scheduleSave();
}

void ChatManager::addMessage(const ChatMessage& message)
{
    willChange();
    // operator[] creates the list when there is none, so a message whose session is unknown is
    // stored too.
    QList<ChatMessage>& list = m_messages[message.sessionId];
    list.append(message);
    // With 1000 messages stored, the append makes 1001 and the first is removed. The count is
    // taken afterwards, so messageCount never exceeds the limit.
    if (list.size() > maxMessagesPerSession)
        list.remove(0, list.size() - maxMessagesPerSession);
    const qsizetype count = list.size();

    const auto it = findById(m_sessions, message.sessionId);
    if (it != m_sessions.end()) {
        it->updatedAt = now();
        it->messageCount = count;
        // A system message still updates the count and the time but leaves the preview as it was.
        // An empty user or assistant message clears it.
        if (message.role != ChatMessageRole::system) {
            it->lastMessagePreview = message.content.isEmpty()
                                         ? std::nullopt
                                         : std::optional(firstCharacters(message.content, previewLength));
        }
    }
    changedMessages(message.sessionId);
    if (it != m_sessions.end())
        changedSessions();
    scheduleSave();
}

void ChatManager::updateMessage(const ChatMessage& message)
{
    // The message is looked up within the list of its own sessionId, so a message carrying another
    // session's id is not found. The session record itself is not restamped.
    const auto listIt = m_messages.find(message.sessionId);
    if (listIt == m_messages.end())
        return;
    QList<ChatMessage>& list = listIt.value();
    const auto it = findById(list, message.id);
    if (it == list.end())
        return;
    willChange();
    ChatMessage copy = message;
    copy.updatedAt = now();
    *it = copy;
    changedMessages(message.sessionId);
    scheduleSave();
}

void ChatManager::updateSessionSummary(const QUuid& sessionId, const QString& summary)
{
    const auto it = findById(m_sessions, sessionId);
    if (it == m_sessions.end())
        return;
    willChange();
    it->summary = summary;
    it->updatedAt = now();
    changedSessions();
    scheduleSave();
}

void ChatManager::updateSessionTitle(const QUuid& sessionId, const QString& title)
{
    const auto it = findById(m_sessions, sessionId);
    if (it == m_sessions.end())
        return;
    willChange();
    it->title = title;
    it->updatedAt = now();
    changedSessions();
    scheduleSave();
}

void ChatManager::scheduleSave()
{
    // Starting a running timer begins its delay again. Before scaling, changes at 0 s and 1.5 s
    // lead to one save at 3.5 s.
    m_saveTimer->start(platform::TimeScale::scaled(saveDelay));
}

bool ChatManager::isSavePending() const
{
    return m_saveTimer->isActive() || m_saveAfterLoad || m_sessionsStorage->writesInFlight() > 0 ||
           m_messagesStorage->writesInFlight() > 0;
}

void ChatManager::save()
{
    // A direct call also covers the change the timer was waiting for, so stopping it avoids a
    // second write of the same data.
    m_saveTimer->stop();
    if (!m_loaded) {
        // Writing now would replace records that have not been read yet.
        m_saveAfterLoad = true;
        return;
    }
    m_saveAfterLoad = false;
    // Shared copies, copied out by the writers before they encode, so a
    // change made meanwhile need not copy a whole list on this thread.
    m_sessionsStorage->submit([sessions = m_sessions]() mutable {
        // The iterator constructor copies the elements; a plain copy would only share the buffer
        // again. Clearing the captured list then ends the sharing, so later edits find their list
        // unshared while the encoding goes on.
        const QList<ChatSession> own(sessions.cbegin(), sessions.cend());
        sessions = QList<ChatSession>();
        return std::optional<QByteArray>(encodeSessions(own));
    });
    // The lists, not the map that holds them: a message added before the
    // writer has copied them out then copies its own session's list, never
    // the map of every session.
    MessageLists lists;
    lists.reserve(m_messages.size());
    for (auto it = m_messages.cbegin(); it != m_messages.cend(); ++it)
        lists.append({it.key(), it.value()});
    // The same scheme one level deeper: each message list is copied out by itself, and replacing
    // `lists` releases all the shared ones before encoding starts.
    m_messagesStorage->submit([lists = std::move(lists)]() mutable {
        MessageLists own;
        own.reserve(lists.size());
        for (const auto& [id, list] : std::as_const(lists))
            own.append({id, QList<ChatMessage>(list.cbegin(), list.cend())});
        lists = MessageLists();
        return std::optional<QByteArray>(encodeMessages(own));
    });
}

void ChatManager::flush()
{
    // The load must be applied first, since save would otherwise only set m_saveAfterLoad and
    // write nothing. applyLoad saves by itself unless the timer is running, and that case is
    // picked up by the next check. The storages are flushed last, so they include what was just
    // submitted.
    if (!m_loaded)
        finishLoadNow();
    if (m_saveTimer->isActive() || m_saveAfterLoad)
        save();
    m_sessionsStorage->flush();
    m_messagesStorage->flush();
}

void ChatManager::startLoading()
{
    // A first start of this version moves the lists out of the defaults.
    m_sessionsStorage->migrate();
    m_messagesStorage->migrate();
    // Shared between m_load and the job, so that either the queued call or finishLoadNow can apply
    // it.
    auto result = std::make_shared<LoadResult>();
    m_load = result;
    m_pool->start([this, result] {
        result->sessions = decodeSessions(*m_sessionsStorage);
        result->messages = decodeMessages(*m_messagesStorage);
        // The merge must run on this object's thread. If flush has already applied the result when
        // the call is delivered, m_loaded is true and the call does nothing.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                if (!m_loaded)
                    applyLoad(*result);
            },
            Qt::QueuedConnection);
    });
}

void ChatManager::finishLoadNow()
{
    // The load is the first job of the one worker thread.
    m_pool->waitForDone();
    if (!m_loaded && m_load)
        applyLoad(*m_load);
}

void ChatManager::applyLoad(const LoadResult& result)
{
    m_load.reset();
    // Must be worked out before the merge, which fills the lists with stored records and would
    // make every load look like a change.
    const bool changedBeforeLoad = !m_sessions.isEmpty() || !m_messages.isEmpty() ||
                                   !m_deletedWhileLoading.isEmpty() || m_saveAfterLoad ||
                                   m_saveTimer->isActive();
    willChange();
    // What was made while loading is newer than anything stored.
    QList<ChatSession> sessions = m_sessions;
    // Sessions made during loading stay in front and stored ones follow: with N new and B, A
    // stored, the result is N, B, A. If an id occurs twice, the first one met wins, also within
    // the stored list.
    QSet<QUuid> seen;
    for (const ChatSession& s : sessions)
        seen.insert(s.id);
    for (const ChatSession& s : result.sessions.sessions) {
        if (!seen.contains(s.id) && !m_deletedWhileLoading.contains(s.id)) {
            seen.insert(s.id);
            sessions.append(s);
        }
    }
    MessageMap messages = result.messages.messages;
    for (const QUuid& id : std::as_const(m_deletedWhileLoading))
        messages.remove(id);
    // Here the stored messages come first and the new ones are appended, which keeps each list
    // oldest first. An id already present is not added again.
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        QList<ChatMessage>& list = messages[it.key()];
        for (const ChatMessage& m : it.value()) {
            if (std::none_of(list.begin(), list.end(),
                             [&](const ChatMessage& old) { return old.id == m.id; }))
                list.append(m);
        }
    }
    m_sessions = std::move(sessions);
    m_messages = std::move(messages);
    m_deletedWhileLoading.clear();
    // Set before the signals, so a save requested by one of their receivers is carried out, not
    // deferred.
    m_loaded = true;
    changedSessions();
    changedMessages(QUuid());
    Q_EMIT loaded();
    // A running timer will save the merged state anyway; without one, changes made before the load
    // are written now. A load with no such changes writes nothing back.
    if (changedBeforeLoad && !m_saveTimer->isActive())
        save();
}

} // namespace tarno::chat
