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
}

namespace tarno::chat {

// The chat's one store: every session (newest created first) and each
// session's messages (oldest first), kept as JSON under "chatSessions" (an
// array) and "chatMessages" (an object keyed by upper-case session UUID) in
// the defaults store, saved 2 s after the last change and flushed at quit.
//
// The stored values are decoded and encoded on a worker thread. Changes made
// before loading finishes are kept and merged with what loads; saves wait for
// the load, so stored records are never written over by an empty store.
// Writes happen in the order the snapshots were taken. A stored value that
// does not decode wholly is copied to "<key>.unreadable" and the records
// that do decode still load. GUI thread only.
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
    // Snapshots both collections now and writes them once encoded.
    void save();
    // Writes a pending or running save now, finishing the load first when
    // it still runs; used at quit.
    void flush();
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
    // After one key was written.
    void stored(const QString& key);

private:
    struct LoadResult;
    struct Snapshot;

    void startLoading();
    void applyLoad(const LoadResult& result);
    void finishLoadNow();
    void writeSnapshot(quint64 generation, const QString& key, const QByteArray& bytes);
    void keepAside(const QString& key, const QByteArray& raw, const QString& why);
    void willChange();
    void changedSessions();
    void changedMessages(const QUuid& sessionId);
    QDateTime now() const;

    platform::DefaultsStore& m_defaults;
    Clock m_clock;
    QList<ChatSession> m_sessions;
    MessageMap m_messages;
    bool m_loaded = false;
    // A save was asked for before the load finished.
    bool m_saveAfterLoad = false;
    // Sessions deleted before the load finished; they do not come back.
    QSet<QUuid> m_deletedWhileLoading;
    QTimer* m_saveTimer = nullptr;
    // One worker thread: loads, then encodes, in the order they were asked.
    std::unique_ptr<QThreadPool> m_pool;
    // The load's result for flush() while it has not been applied yet.
    std::shared_ptr<LoadResult> m_load;
    // Snapshots taken, and the newest one written, per key.
    quint64 m_generation = 0;
    QHash<QString, quint64> m_written;
    int m_savesRunning = 0;
};

} // namespace tarno::chat
