/*
 * Builds desktop notification calls for new mail and for single texts, and sends them through one
 * queue. Both entry points hand a finished call to enqueue; sendNext takes the front entry, marks
 * the service as sending and starts the call. The reply handler clears that mark, passes the
 * result on, keeps the server's id and calls sendNext again, so the queue drains itself. This
 * state has no lock, so all use must stay on one thread.
 */
#include "mail/store/EmailNotificationService.h"

#include "mail/store/EmailRowCoding.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace tarno::mail {

namespace {

// The uid form does not depend on the message's own id, so the same mail stored under a new id
// still finds its earlier notification. Without a folder the middle part is empty, as in
// account//42.
QString messageKey(const EmailMessage& message)
{
    if (!message.uid)
        return EmailRowCoding::uuidText(message.id);
    return EmailRowCoding::uuidText(message.accountId) + u'/' + (message.folderId ? EmailRowCoding::uuidText(*message.folderId) : QString()) + u'/' +
           QString::number(*message.uid);
}

} // namespace

EmailNotificationService::EmailNotificationService(preferences::UserPreferences& preferences, QDBusConnection bus,
                                                   QObject* parent)
    : QObject(parent), m_preferences(preferences), m_bus(std::move(bus))
{
}

EmailNotificationService::~EmailNotificationService() = default;

EmailNotificationService& EmailNotificationService::shared()
{
    static auto* service = new EmailNotificationService(preferences::UserPreferences::shared());
    return *service;
}

QString EmailNotificationService::escapedBody(const QString& text)
{
    // One pass over the input keeps the & of an entity just added from being escaped a second
    // time.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void EmailNotificationService::notifyNewEmail(const EmailMessage& message)
{
    if (!m_preferences.emailNotificationsEnabled() || message.isRead)
        return;
    const QString key = messageKey(message);
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QString::fromLatin1(categoryIdentifier));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-email"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarno"));
    hints.insert(QStringLiteral("x-tarno-messageId"), EmailRowCoding::uuidText(message.id));
    hints.insert(QStringLiteral("x-tarno-accountId"), EmailRowCoding::uuidText(message.accountId));
    hints.insert(QStringLiteral("x-tarno-folderId"), message.folderId ? EmailRowCoding::uuidText(*message.folderId) : QString());

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify takes application, id to replace, icon, title, body, actions, hints and timeout, in
    // this order. The 0 is overwritten in sendNext, and -1 leaves the timeout to the server.
    call << QStringLiteral("tarno") << 0u << QString() << message.from.displayString()
         << escapedBody(message.subject.isEmpty() ? message.preview : message.subject) << QStringList()
         << hints << -1;
    enqueue({key, call, {}});
}

void EmailNotificationService::postNotification(const QString& title, const QString& body,
                                                const QVariantMap& hints, QObject* context,
                                                std::function<void(const std::optional<QString>&)> done)
{
    QVariantMap all = hints;
    all.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarno"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("tarno") << 0u << QString() << title << escapedBody(body) << QStringList() << all
         << -1;
    auto deliver = platform::guarded<std::optional<QString>>(
        context, [done = std::move(done)](std::optional<QString> error) {
            if (done)
                done(error);
        });
    // The empty key keeps this call from merging with a waiting one and leaves its replace id at
    // 0, which asks for a new notification.
    enqueue({QString(), call, [deliver](const std::optional<QString>& error) { deliver(error); }});
}

void EmailNotificationService::enqueue(Queued item)
{
    // A message notified again before its first call went out: one call,
    // with the newer text, in the first one's place.
    if (!item.key.isEmpty()) {
        for (Queued& waiting : m_queue) {
            if (waiting.key == item.key) {
                waiting.call = item.call;
                // No sendNext is needed: entries wait only while an earlier reply is pending or
                // being handled, and its handler moves the queue on.
                return;
            }
        }
    }
    m_queue.push_back(std::move(item));
    sendNext();
}

void EmailNotificationService::sendNext()
{
    if (m_sending || m_queue.empty())
        return;
    Queued item = std::move(m_queue.front());
    m_queue.pop_front();
    if (!item.key.isEmpty()) {
        // Sent only now, the call knows the id of the one before for the
        // same message, which it replaces.
        QList<QVariant> arguments = item.call.arguments();
        // Index 1 is the id to replace; a key not posted before yields 0, meaning a new
        // notification.
        arguments[1] = m_posted.value(item.key);
        item.call.setArguments(arguments);
    }
    m_sending = true;
    // The watcher is a child of the service and the handler is tied to the watcher, so neither
    // outlives the service.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(item.call), this);
    auto handle = [this, watcher, key = item.key, done = std::move(item.done)] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // Cleared before done runs, so a notification posted from inside done can go out at once;
        // the later sendNext then simply returns.
        m_sending = false;
        if (done) {
            done(reply.isError() ? std::optional<QString>(reply.error().message()) : std::nullopt);
        } else if (reply.isError()) {
            logLine(u"❌", u"EmailNotificationService",
                    QStringLiteral("发送通知失败: ") + reply.error().message());
        }
        if (!reply.isError() && !key.isEmpty())
            m_posted.insert(key, reply.value());
        sendNext();
    };
    // A call that could not be sent (no bus) has failed already and never signals.
    if (watcher->isFinished())
        QMetaObject::invokeMethod(watcher, handle, Qt::QueuedConnection);
    else
        connect(watcher, &QDBusPendingCallWatcher::finished, watcher, handle);
}

} // namespace tarno::mail
