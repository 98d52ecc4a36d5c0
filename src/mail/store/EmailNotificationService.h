#pragma once

#include "mail/store/EmailMessage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::mail {

// Shows a desktop notification (org.freedesktop.Notifications) for each new
// unread message while the user's setting is on. A second notification for
// the same message (same account, folder and uid) replaces the first. The
// calls are asynchronous and go out one at a time, each once the server has
// answered the one before, so that a burst of new mail never runs into the
// bus's limit of pending replies; failures are only logged. GUI thread.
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
    // One notification of its own (a fresh id, nothing replaced) with the
    // given hints; `done` gets the bus's error text, or none once posted.
    void postNotification(const QString& title, const QString& body, const QVariantMap& hints, QObject* context,
                          std::function<void(const std::optional<QString>&)> done);

    // Notification servers may read body markup: &, < and > as entities.
    static QString escapedBody(const QString& text);

private:
    struct Queued
    {
        // "<account>/<folder>/<uid>" of a new-mail notification; empty for
        // one that replaces nothing.
        QString key;
        QDBusMessage call;
        std::function<void(const std::optional<QString>&)> done;
    };

    void enqueue(Queued item);
    void sendNext();

    preferences::UserPreferences& m_preferences;
    QDBusConnection m_bus;
    // The server's id of the last notification per message key.
    QHash<QString, uint> m_posted;
    std::deque<Queued> m_queue;
    bool m_sending = false;
};

} // namespace tarno::mail
