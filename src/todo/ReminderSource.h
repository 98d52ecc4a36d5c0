#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::todo {

// One reminder as a source delivers it, read only.
struct Reminder
{
    std::optional<QString> title;
    std::optional<QString> notes;
    // 0 none, 1–4 high, 5 medium, 6–9 low.
    int priority = 0;
    // Whether it has a due date at all, also one that forms no instant.
    bool hasDueDateComponents = false;
    std::optional<QDateTime> dueDate;
    bool isCompleted = false;
    std::optional<QDateTime> creationDate;
    std::optional<QDateTime> lastModifiedDate;
    // Stable across reads.
    QString identifier;
};

// The system's reminder store. Status: 0 not determined, 1 restricted,
// 2 denied, 3 full access; anything else is a further state. Callbacks run
// on the context's thread, not at all once it is gone.
class ReminderSource
{
public:
    struct Fetch
    {
        int listCount = 0;
        // None: the source delivered nothing (as opposed to no reminders).
        std::optional<QList<Reminder>> reminders;
    };
    using AccessCallback = std::function<void(bool granted, std::optional<QString> error)>;
    using FetchCallback = std::function<void(Fetch fetch)>;

    virtual ~ReminderSource() = default;
    virtual int authorizationStatus() = 0;
    virtual void requestFullAccess(QObject* context, AccessCallback done) = 0;
    // Every reminder of every list, completed ones included.
    virtual void fetchReminders(QObject* context, FetchCallback done) = 0;
};

} // namespace tarno::todo
