#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

namespace tarno::platform {

// One call to the desktop portal whose outcome comes as the Response of an
// org.freedesktop.portal.Request object. The Response is awaited on the path
// the call's handle_token gives before the call goes out, since a busy
// frontend may send it before the call's reply; it counts only when it comes
// from the frontend that replied, and only once. The token is new in the
// process, so no other request of ours holds its path. A frontend that names
// the request otherwise (one before the handle token) is followed to its
// path, unless its Response already came. Asynchronous throughout; lives on
// the thread that made it.
//
// Outcomes, each at most once and never from within send():
//   accepted()                 the call was taken; the request is open
//   refused(error)             the call was not taken (ends the request)
//   responded(code, results)   after accepted(), the request's Response
//   timedOut()                 no Response within the bound (the request is
//                              closed)
class PortalRequest final : public QObject
{
    Q_OBJECT

public:
    // Long enough for a user's answer in the desktop's dialog; only catches a
    // frontend that never answers.
    static constexpr std::chrono::milliseconds dialogBound{120000};

    // bound: real time from send() to the Response, after which the request
    // is over. None: the request is held until it is closed (an inhibitor),
    // whatever its Response says; end() closes it then too.
    PortalRequest(const QDBusConnection& bus, std::optional<std::chrono::milliseconds> bound,
                  QObject* parent = nullptr);
    // Ends the request (see end()).
    ~PortalRequest() override;

    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // Calls method of interface on the portal's object with arguments, then
    // options with the request's "handle_token". Once per object.
    void send(const QString& interface, const QString& method, const QVariantList& arguments,
              QVariantMap options);

    // The request's path: the one the token gives, or the one the frontend
    // named in its reply.
    QString handle() const { return m_handle; }
    // The frontend's unique bus name, once it replied.
    QString portal() const { return m_portal; }

    // Stops listening and announces nothing more; a request still open is
    // closed on the portal's side (once its reply names it, if that has not
    // come yet).
    void end();

Q_SIGNALS:
    void accepted();
    void refused(const QDBusError& error);
    void responded(uint code, const QVariantMap& results);
    void timedOut();

private Q_SLOTS:
    // QDBusConnection has no functor form for bus signals.
    void onResponse(const QDBusMessage& message);

private:
    enum class Stage
    {
        idle,
        calling,
        open,
        // Held until closed: the Response came, the request stays.
        answered,
        done,
    };

    void onReply(QDBusPendingCallWatcher* watcher);
    void listen(const QString& path);
    void stopListening();
    void deliver(const QDBusMessage& response);
    void closeRequest();

    QDBusConnection m_bus;
    std::optional<std::chrono::milliseconds> m_bound;
    Stage m_stage = Stage::idle;
    QString m_handle;
    QString m_listened;
    QString m_portal;
    // Responses on our path that came before the reply told who the
    // frontend is.
    QList<QDBusMessage> m_early;
    QDBusPendingCallWatcher* m_call = nullptr;
    QTimer m_timer;
};

// Owns a request and ends it when dropped; the object itself goes later, so a
// request may be dropped from within its own signals.
struct PortalRequestDrop
{
    void operator()(PortalRequest* request) const;
};
using PortalRequestPtr = std::unique_ptr<PortalRequest, PortalRequestDrop>;

} // namespace tarno::platform
