#pragma once

#include "todo/ReminderSource.h"

#include <QObject>

namespace tarno::todo {

// The desktop's task lists through Evolution Data Server, read only. Status
// 3 while the source registry has an owner on the session bus, else 0; the
// access request starts the registry (D-Bus activation). Every libecal call
// runs on a worker with a private GLib main context; results come back
// queued.
class EdsReminderSource final : public QObject, public ReminderSource
{
    Q_OBJECT

public:
    explicit EdsReminderSource(QObject* parent = nullptr);
    ~EdsReminderSource() override;

    int authorizationStatus() override;
    void requestFullAccess(QObject* context, AccessCallback done) override;
    void fetchReminders(QObject* context, FetchCallback done) override;

    // The registry's bus name.
    static QString registryBusName();
};

} // namespace tarno::todo
