#pragma once

#include "platform/Result.h"
#include "todo/AITodoItem.h"
#include "todo/ReminderSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace tarno::todo {

// Error::code values of the import; the texts are the user's.
enum RemindersSyncErrorCode : int
{
    RemindersSyncFailed = 1,
    RemindersPermissionDenied = 2,
    RemindersUnknownError = 3,
};

// "同步失败: <message>"
Error remindersSyncFailed(const QString& message);
Error remindersPermissionDenied();
Error remindersUnknownError();

// Turns the open reminders of a reminder source into new to-do items; writes
// nothing anywhere. Results come back on the context's thread. GUI thread.
class RemindersSyncService final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    RemindersSyncService(std::unique_ptr<ReminderSource> source, Clock clock = {}, QObject* parent = nullptr);
    ~RemindersSyncService() override;

    // Over the desktop's task lists, made on first use.
    static RemindersSyncService& shared();

    // True once full access is there; every refusal is an error.
    void requestAccess(QObject* context, std::function<void(Result<bool>)> done);
    // One new item per open reminder with a title, in delivery order.
    void syncFromReminders(QObject* context, std::function<void(Result<QList<AITodoItem>>)> done);

    // The quadrant of a reminder: no priority is important, a due date urgent.
    static AITodoPriority priorityFor(int reminderPriority, bool hasDueDateComponents);
    static AITodoItem itemFor(const Reminder& reminder, const QDateTime& now);

private:
    std::unique_ptr<ReminderSource> m_source;
    Clock m_clock;
};

} // namespace tarno::todo
