#pragma once

#include "platform/RecordStore.h"
#include "todo/AITodoGroup.h"
#include "todo/AITodoItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::todo {

// Every to-do item and board of the program, in three lists kept as record
// files ("aiTodoItems", "aiTodoArchivedItems", "aiTodoGroups"), each saved
// 1 s after the last change and flushed at quit. A stored record that does
// not decode keeps its file aside and the rest loads. Start-up gives every
// priority a default board and queues one automatic archiving. GUI thread.
class AITodoStore final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int autoArchiveDaysThreshold = 14;
    static constexpr int autoArchiveCompletedDaysThreshold = 7;
    // Before TimeScale.
    static constexpr std::chrono::milliseconds saveDelay{1000};
    static QString storageKey(); // "aiTodoItems"
    static QString archiveKey(); // "aiTodoArchivedItems"
    static QString groupsKey();  // "aiTodoGroups"

    // Loads from defaults, which must outlive this object.
    explicit AITodoStore(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    AITodoStore(platform::DefaultsStore& defaults, Clock clock, QObject* parent = nullptr);
    // Writes pending saves first.
    ~AITodoStore() override;

    AITodoStore(const AITodoStore&) = delete;
    AITodoStore& operator=(const AITodoStore&) = delete;

    // Over DefaultsStore::standard(), made on first use.
    static AITodoStore& shared();

    const QList<AITodoItem>& activeTodos() const { return m_active.records(); }
    const QList<AITodoItem>& archivedTodos() const { return m_archived.records(); }
    const QList<AITodoGroup>& groups() const { return m_groups.records(); }
    QDateTime now() const;

    bool hasTodoWithReminderIdentifier(const QString& identifier) const;
    void addTodo(const AITodoItem& item);
    void updateTodo(const AITodoItem& item);
    void deleteTodo(const QUuid& id);
    void completeTodo(const QUuid& id);
    void uncompleteTodo(const QUuid& id);
    void archiveTodo(const QUuid& id);
    void restoreTodo(const QUuid& id);
    // Archives pending items 14 whole days after creation and completed ones
    // 7 whole days after completion; returns how many.
    int autoArchiveTodos();
    QList<AITodoItem> nonArchivedTodos() const;
    QString todoSummaryForAI() const;

    QList<AITodoGroup> groupsForPriority(AITodoPriority priority) const;
    AITodoGroup createGroup(const QString& name, AITodoPriority priority);
    void deleteGroup(const AITodoGroup& group);
    void updateGroup(const AITodoGroup& group);
    QList<AITodoGroup> ensureDefaultGroup(AITodoPriority priority);
    std::optional<AITodoGroup> findDefaultGroup(AITodoPriority priority) const;
    void ensureDefaultGroups();
    QList<AITodoItem> todosInGroup(const AITodoGroup& group) const;
    void moveTodoToGroup(const QUuid& id, const QUuid& groupId);

    // Replaces active items in one change: the batched write-back of
    // several updates (one change signal, one save).
    void updateTodos(const QList<AITodoItem>& items);

    void scheduleSave();
    void scheduleGroupsSave();
    // Writes every pending save now and waits for it.
    void flush();
    bool isSavePending() const;

    // The whole days from one instant to another in local time: the day
    // component of their calendar difference.
    static int wholeDaysBetween(const QDateTime& from, const QDateTime& to);
    // Medium date and short time of the user's locale, by ICU.
    static QString summaryDateText(const QDateTime& date);

Q_SIGNALS:
    void activeTodosChanged();
    void archivedTodosChanged();
    void groupsChanged();
    // After one list's file was written.
    void stored(const QString& key);

private:
    void load();
    void migrateLegacyGroups();
    AITodoGroup newDefaultGroup(AITodoPriority priority) const;

    Clock m_clock;
    platform::RecordStore<AITodoItem> m_active;
    platform::RecordStore<AITodoItem> m_archived;
    platform::RecordStore<AITodoGroup> m_groups;
};

} // namespace tarno::todo
