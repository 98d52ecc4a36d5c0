#pragma once

#include "mail/store/EmailMessage.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

// Shows a desktop notification (org.freedesktop.Notifications) for each new
// unread message while the user's setting is on. A second notification for
// the same message (same account, folder and uid) replaces the first. The
// calls are asynchronous; failures are only logged. GUI thread.
class EmailNotificationService final : public QObject
{
    Q_OBJECT

public:
    static constexpr auto categoryIdentifier = "EMAIL_NOTIFICATION";

    // preferences must outlive the service.
    explicit EmailNotificationService(preferences::UserPreferences& preferences,
                                      QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~EmailNotificationService() override;

    static EmailNotificationService& shared();

    // The desktop has no notification permission to ask for.
    void requestAuthorization() {}
    void notifyNewEmail(const EmailMessage& message);

    // Notification servers may read body markup: &, < and > as entities.
    static QString escapedBody(const QString& text);

private:
    preferences::UserPreferences& m_preferences;
    QDBusConnection m_bus;
    // The server's notification id per "<account>/<folder>/<uid>".
    QHash<QString, uint> m_notificationIds;
};

} // namespace tarno::mail
