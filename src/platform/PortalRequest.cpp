#include "platform/PortalRequest.h"

#include "platform/DesktopPortal.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>
#include <utility>

namespace tarno::platform {
namespace {

// More than a frontend ever sends before its reply; the rest are not kept.
constexpr qsizetype kEarlyResponses = 8;

QString nextToken()
{
    static std::atomic<quint64> made{0};
    return QStringLiteral("tarno_request_%1").arg(++made);
}

QVariantMap mapOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

bool isResponse(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    return args.size() >= 2 && args.at(0).metaType() == QMetaType::fromType<uint>();
}

void closeOnPortal(const QDBusConnection& bus, const QString& handle)
{
    if (handle.isEmpty() || !bus.isConnected())
        return;
    bus.asyncCall(QDBusMessage::createMethodCall(portal::service(), handle, portal::requestInterface(),
                                                 QStringLiteral("Close")));
}

} // namespace

PortalRequest::PortalRequest(const QDBusConnection& bus, std::optional<std::chrono::milliseconds> bound,
                             QObject* parent)
    : QObject(parent), m_bus(bus), m_bound(bound)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_stage != Stage::calling && m_stage != Stage::open)
            return;
        end();
        Q_EMIT timedOut();
    });
}

PortalRequest::~PortalRequest()
{
    end();
}

void PortalRequest::send(const QString& interface, const QString& method, const QVariantList& arguments,
                         QVariantMap options)
{
    if (m_stage != Stage::idle)
        return;
    m_stage = Stage::calling;
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    QDBusPendingCall pending =
        QDBusPendingCall::fromError(QDBusError(QDBusError::Disconnected, QStringLiteral("No bus")));
    if (m_bus.isConnected()) {
        m_handle = portal::requestPath(m_bus, token);
        // Before the call: its Response may come ahead of its reply.
        listen(m_handle);
        QDBusMessage call =
            QDBusMessage::createMethodCall(portal::service(), portal::objectPath(), interface, method);
        QVariantList all = arguments;
        all.append(options);
        call.setArguments(all);
        pending = m_bus.asyncCall(call);
    }
    // A call that failed at once still answers from the event loop.
    m_call = new QDBusPendingCallWatcher(pending, this);
    connect(m_call, &QDBusPendingCallWatcher::finished, this, &PortalRequest::onReply);
    if (m_bound)
        m_timer.start(*m_bound);
}

void PortalRequest::onReply(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    m_call = nullptr;
    if (m_stage != Stage::calling)
        return;
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        m_stage = Stage::done;
        stopListening();
        m_timer.stop();
        m_early.clear();
        Q_EMIT refused(reply.error());
        return;
    }
    m_stage = Stage::open;
    m_portal = reply.reply().service();
    std::optional<QDBusMessage> answered;
    for (const QDBusMessage& early : std::as_const(m_early)) {
        if (early.service() == m_portal) {
            answered = early;
            break;
        }
    }
    m_early.clear();
    // The Response settled it already: the path the reply names changes
    // nothing.
    const QString named = reply.value().path();
    if (!answered && !named.isEmpty() && named != m_handle) {
        m_handle = named;
        listen(named);
    }
    Q_EMIT accepted();
    if (answered && m_stage == Stage::open)
        deliver(*answered);
}

void PortalRequest::onResponse(const QDBusMessage& message)
{
    if (message.path() != m_listened || !isResponse(message))
        return;
    // Who the frontend is shows with its reply; until then the answer is kept.
    if (m_stage == Stage::calling) {
        if (m_early.size() < kEarlyResponses)
            m_early.append(message);
        return;
    }
    if (m_stage == Stage::open && message.service() == m_portal)
        deliver(message);
}

void PortalRequest::deliver(const QDBusMessage& response)
{
    // A request held until it is closed stays open after its answer.
    m_stage = m_bound ? Stage::done : Stage::answered;
    stopListening();
    m_timer.stop();
    const QVariantList args = response.arguments();
    Q_EMIT responded(args.at(0).toUInt(), mapOf(args.at(1)));
}

void PortalRequest::end()
{
    if (m_stage == Stage::calling || m_stage == Stage::open || m_stage == Stage::answered)
        closeRequest();
    m_stage = Stage::done;
    stopListening();
    m_timer.stop();
    m_early.clear();
}

void PortalRequest::closeRequest()
{
    if (m_stage == Stage::open || m_stage == Stage::answered) {
        closeOnPortal(m_bus, m_handle);
        return;
    }
    if (!m_call)
        return;
    // Closed as soon as the reply names it, even after this object is gone:
    // a Close sent ahead of the reply may reach the frontend before the
    // request exists.
    QDBusPendingCallWatcher* call = std::exchange(m_call, nullptr);
    call->disconnect(this);
    call->setParent(nullptr);
    connect(call, &QDBusPendingCallWatcher::finished, call, [bus = m_bus](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError())
            closeOnPortal(bus, reply.value().path());
    });
}

void PortalRequest::listen(const QString& path)
{
    stopListening();
    // No service name: naming one makes QtDBus look its owner up with a
    // blocking call. The sender is checked against the replying frontend.
    if (m_bus.connect(QString(), path, portal::requestInterface(), QStringLiteral("Response"), this,
                      SLOT(onResponse(QDBusMessage))))
        m_listened = path;
}

void PortalRequest::stopListening()
{
    if (m_listened.isEmpty())
        return;
    m_bus.disconnect(QString(), m_listened, portal::requestInterface(), QStringLiteral("Response"), this,
                     SLOT(onResponse(QDBusMessage)));
    m_listened.clear();
}

void PortalRequestDrop::operator()(PortalRequest* request) const
{
    if (!request)
        return;
    request->end();
    request->deleteLater();
}

} // namespace tarno::platform
