#pragma once

#include "chat/ChatMessage.h"
#include "chat/ChatSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
class QTimer;

namespace tarno::platform {
class DefaultsStore;
class RecordArrayStorage;
} // namespace tarno::platform

namespace tarno::chat {

// The chat's one store: every session (newest created first) and each
// session's messages (oldest first), kept as JSON in the record files
// "chatSessions.json" (an array) and "chatMessages.json" (an object keyed by
// upper-case session UUID), saved 2 s after the last change and flushed at
// quit.
//
// The files are read and decoded on a worker thread, and encoded and written
// by their writers. Changes made before loading finishes are kept and merged
// with what loads; saves wait for the load, so stored records are never
// written over by an empty store. Writes happen in the order the snapshots
// were taken. A file that does not decode wholly is copied to
// "<key>.unreadable.json" and the records that do decode still load. GUI
// thread only.
class ChatManager final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using MessageMap = QHash<QUuid, QList<ChatMessage>>;

    static constexpr int maxSessions = 1000;
    static constexpr int maxMessagesPerSession = 1000;
    // Before TimeScale.
    static constexpr std::chrono::milliseconds saveDelay{2000};
    static QString sessionsStorageKey(); // "chatSessions"
    static QString messagesStorageKey(); // "chatMessages"
    // The longest lastMessagePreview, in characters.
    static constexpr int previewLength = 50;

    // Starts loading from defaults, which must outlive this object.
    explicit ChatManager(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ChatManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent = nullptr);
    // Writes a pending save first.
    ~ChatManager() override;

    ChatManager(const ChatManager&) = delete;
    ChatManager& operator=(const ChatManager&) = delete;

    // The program's store over DefaultsStore::standard(), made on first use.
    static ChatManager& shared();

    const QList<ChatSession>& sessions() const { return m_sessions; }
    const MessageMap& messages() const { return m_messages; }
    // The session's messages, empty when it has none.
    QList<ChatMessage> messagesOf(const QUuid& sessionId) const;
    std::optional<ChatSession> session(const QUuid& sessionId) const;
    bool isLoaded() const { return m_loaded; }

    // No title: "新对话 yyyy-MM-dd HH:mm" of the local time now. Inserted
    // first; the oldest-created sessions beyond 1000 go with their messages.
    ChatSession createSession(const std::optional<QString>& title, const QString& model);
    // Replaces the stored session with the same id, stamping updatedAt.
    void updateSessionModel(const ChatSession& session);
    // Removes the session and its messages; saves also when none was found.
    void deleteSession(const QUuid& sessionId);
    // Appends (dropping the oldest beyond 1000) and updates the session's
    // count, preview (user and assistant messages only) and updatedAt.
    void addMessage(const ChatMessage& message);
    // Replaces the stored message with the same id, stamping updatedAt.
    void updateMessage(const ChatMessage& message);
    void updateSessionSummary(const QUuid& sessionId, const QString& summary);
    void updateSessionTitle(const QUuid& sessionId, const QString& title);

    // Restarts the 2 s debounce.
    void scheduleSave();
    // Hands snapshots of both collections to their writers now.
    void save();
    // Writes a pending or running save now and waits for it, finishing the
    // load first when it still runs; used at quit.
    void flush();
    // A save waits for its delay or for its writers.
    bool isSavePending() const;

Q_SIGNALS:
    // Before sessions or messages change.
    void objectWillChange();
    // After sessions() changed.
    void sessionsChanged();
    // After the messages of sessionId changed; a null id: of any session.
    void messagesChanged(const QUuid& sessionId);
    // Once both stored values were read.
    void loaded();
    // After one key's file was written.
    void stored(const QString& key);

private:
    struct LoadResult;
    struct Snapshot;

    void startLoading();
    void applyLoad(const LoadResult& result);
    void finishLoadNow();
    void willChange();
    void changedSessions();
    void changedMessages(const QUuid& sessionId);
    QDateTime now() const;

    Clock m_clock;
    platform::RecordArrayStorage* m_sessionsStorage = nullptr;
    platform::RecordArrayStorage* m_messagesStorage = nullptr;
    QList<ChatSession> m_sessions;
    MessageMap m_messages;
    bool m_loaded = false;
    // A save was asked for before the load finished.
    bool m_saveAfterLoad = false;
    // Sessions deleted before the load finished; they do not come back.
    QSet<QUuid> m_deletedWhileLoading;
    QTimer* m_saveTimer = nullptr;
    // The loading thread.
    std::unique_ptr<QThreadPool> m_pool;
    // The load's result for flush() while it has not been applied yet.
    std::shared_ptr<LoadResult> m_load;
};

} // namespace tarno::chat
