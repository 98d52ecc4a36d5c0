#include "platform/SecretStore.h"

#include "platform/GuardedCallback.h"
#include "platform/RecordStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tarno::platform {
namespace {

using ReadResult = Result<std::optional<QString>>;

QString withDetail(const QString& message, const QString& detail)
{
    return detail.isEmpty() ? message + u'.' : message + QStringLiteral(": ") + detail;
}

Error keychainError(const QKeychain::Job& job)
{
    const QString detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {SecretStore::Unavailable, withDetail(QStringLiteral("No secret store is available"), detail)};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {SecretStore::AccessDenied,
                withDetail(QStringLiteral("The secret store denied access"), detail)};
    default:
        return {SecretStore::Failed, withDetail(QStringLiteral("The secret store failed"), detail)};
    }
}

bool validKey(const QString& service, const QString& account)
{
    return !service.isEmpty() && !account.isEmpty();
}

Error invalidKey()
{
    return {SecretStore::InvalidRequest, QStringLiteral("A secret needs a service and an account.")};
}

} // namespace

QString SecretStore::mailService()
{
    return QStringLiteral("com.tarno.email");
}

QString SecretStore::aiService()
{
    return QStringLiteral("com.tarno.ai");
}

QString SecretStore::servicesService()
{
    return QStringLiteral("com.tarno.services");
}

QString SecretStore::accountFor(const QUuid& id)
{
    return RecordCodec::encodeUuid(id);
}

SecretStore::SecretStore(QObject* parent) : QObject(parent) {}

// Jobs still running are parentless and delete themselves when they finish;
// our connections to them end with this object.
SecretStore::~SecretStore() = default;

void SecretStore::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

std::chrono::milliseconds SecretStore::timeout() const
{
    return m_timeout;
}

void SecretStore::setPromptTimeout(std::chrono::milliseconds timeout)
{
    m_promptTimeout = timeout;
}

void SecretStore::read(const QString& service, const QString& account, QObject* context, ReadCallback done,
                       Unlock unlock)
{
    // Bound here, so a context that goes while the call is passed on still
    // drops the answer.
    readAs<QString>(service, account, unlock, guarded(context, std::move(done)));
}

void SecretStore::readData(const QString& service, const QString& account, QObject* context,
                           DataCallback done, Unlock unlock)
{
    readAs<QByteArray>(service, account, unlock, guarded(context, std::move(done)));
}

template <class Value>
void SecretStore::readAs(const QString& service, const QString& account, Unlock unlock,
                         const std::function<void(Result<std::optional<Value>>)>& report)
{
    using ValueResult = Result<std::optional<Value>>;
    if (forwardedToOwnThread([=, this] { readAs<Value>(service, account, unlock, report); }))
        return;
    if (!validKey(service, account)) {
        failLater([report](const Error& e) { report(ValueResult(e)); }, invalidKey());
        return;
    }
    if (unlock != Unlock::never) {
        readItem<Value>(service, account, unlock == Unlock::expected ? m_promptTimeout : m_timeout, report);
        return;
    }
    askLocked(service, account, [this, service, account, report](Result<bool> locked) {
        if (locked && locked.value()) {
            report(
                ValueResult(Error{Locked, QStringLiteral("The keyring that holds the secret is locked.")}));
        } else if (!locked && locked.error().code == TimedOut) {
            report(ValueResult(locked.error()));
        } else {
            // A store that cannot say (another backend, or none) answers the
            // read itself, with its own error if it has one.
            readItem<Value>(service, account, m_timeout, report);
        }
    });
}

// SearchItems matches on the attributes, which a locked collection keeps
// readable: it never unlocks and never prompts.
void SecretStore::askLocked(const QString& service, const QString& account,
                            std::function<void(Result<bool>)> answer)
{
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes QtKeychain finds its entries by (it adds the data's
    // type, text or bytes, and tries each).
    const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                            {QStringLiteral("user"), account}};
    call << QVariant::fromValue(attributes);
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, int(m_timeout.count())), this);
    // Without a bus the reply is there at once, and no finished() follows.
    const auto settle = [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *w;
        if (reply.isError()) {
            const auto type = reply.error().type();
            answer(Error{type == QDBusError::NoReply || type == QDBusError::Timeout ? TimedOut : Failed,
                         reply.error().message()});
            return;
        }
        answer(reply.argumentAt<0>().isEmpty() && !reply.argumentAt<1>().isEmpty());
    };
    if (watcher->isFinished())
        QTimer::singleShot(0, this, [settle, watcher] { settle(watcher); });
    else
        connect(watcher, &QDBusPendingCallWatcher::finished, this, settle);
}

template <class Value>
void SecretStore::readItem(const QString& service, const QString& account, std::chrono::milliseconds timeout,
                           const std::function<void(Result<std::optional<Value>>)>& report)
{
    using ValueResult = Result<std::optional<Value>>;
    const Fail fail = [report](const Error& e) { report(ValueResult(e)); };
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    start(
        job,
        [report, fail](QKeychain::Job& j) {
            auto& read = static_cast<QKeychain::ReadPasswordJob&>(j);
            switch (j.error()) {
            case QKeychain::NoError:
                if constexpr (std::is_same_v<Value, QString>)
                    report(ValueResult(std::optional(read.textData())));
                else
                    report(ValueResult(std::optional(read.binaryData())));
                break;
            case QKeychain::EntryNotFound:
                report(ValueResult(std::optional<Value>()));
                break;
            default:
                fail(keychainError(j));
            }
        },
        fail, timeout);
}

void SecretStore::write(const QString& service, const QString& account, const QString& secret,
                        QObject* context, DoneCallback done)
{
    writeFor(service, account, secret, guarded(context, std::move(done)));
}

void SecretStore::writeFor(const QString& service, const QString& account, const QString& secret,
                           const DoneCallback& report)
{
    if (forwardedToOwnThread([=, this] { writeFor(service, account, secret, report); }))
        return;
    const Fail fail = [report](const Error& e) { report(Result<void>(e)); };
    if (!validKey(service, account)) {
        failLater(fail, invalidKey());
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(secret);
    start(
        job,
        [report, fail](QKeychain::Job& j) {
            if (j.error() == QKeychain::NoError)
                report(Result<void>());
            else
                fail(keychainError(j));
        },
        fail, m_timeout);
}

void SecretStore::remove(const QString& service, const QString& account, QObject* context, DoneCallback done)
{
    removeFor(service, account, guarded(context, std::move(done)));
}

void SecretStore::removeFor(const QString& service, const QString& account, const DoneCallback& report)
{
    if (forwardedToOwnThread([=, this] { removeFor(service, account, report); }))
        return;
    const Fail fail = [report](const Error& e) { report(Result<void>(e)); };
    if (!validKey(service, account)) {
        failLater(fail, invalidKey());
        return;
    }
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    start(
        job,
        [report, fail](QKeychain::Job& j) {
            if (j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound)
                report(Result<void>());
            else
                fail(keychainError(j));
        },
        fail, m_timeout);
}

// Deleting a job before its reply arrives crashes inside QtKeychain, so jobs
// are parentless and delete themselves; our timer only decides what we report.
void SecretStore::start(QKeychain::Job* job, Finish finish, Fail fail, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);

    auto settled = std::make_shared<bool>(false);
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    timer->setSingleShot(true);
    const double seconds = double(timeout.count()) / 1000.0;
    connect(timer, &QTimer::timeout, this, [settled, timer, fail, seconds] {
        if (*settled)
            return;
        *settled = true;
        timer->deleteLater();
        fail({TimedOut, QStringLiteral("The secret store did not answer within %1 s.").arg(seconds)});
    });
    connect(job, &QKeychain::Job::finished, this, [settled, timer, finish](QKeychain::Job* j) {
        if (*settled)
            return;
        *settled = true;
        timer->stop();
        timer->deleteLater();
        finish(*j);
    });
    timer->start(timeout);
    job->start();
}

bool SecretStore::forwardedToOwnThread(const std::function<void()>& call)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
    return true;
}

void SecretStore::failLater(const Fail& fail, const Error& error)
{
    QTimer::singleShot(0, this, [fail, error] { fail(error); });
}

} // namespace tarno::platform
