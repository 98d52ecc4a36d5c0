#include "mail/transport/SecretServiceCredentialStore.h"

#include "mail/store/TextEncoding.h"
#include "platform/SecretStore.h"

#include <QPointer>

namespace tarno::mail {
namespace {

using platform::SecretStore;

template <class... A> std::function<void(A...)> guarded(QObject* context, std::function<void(A...)> done)
{
    const QPointer<QObject> ctx(context);
    return [ctx, done = std::move(done)](A... args) {
        if (ctx && done)
            done(std::move(args)...);
    };
}

} // namespace

EmailCredentialStore& EmailCredentialStore::shared()
{
    static auto* secrets = new SecretStore;
    static auto* store = new SecretServiceCredentialStore(*secrets);
    return *store;
}

SecretServiceCredentialStore::SecretServiceCredentialStore(SecretStore& secrets, QObject* parent)
    : QObject(parent), m_secrets(secrets)
{
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

QString SecretServiceCredentialStore::service() const
{
    return SecretStore::mailService();
}

void SecretServiceCredentialStore::savePassword(const QUuid& accountId, const QString& password,
                                                QObject* context, SaveCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = guarded<SaveResult>(context, std::move(done));
    enqueue(account, [this, account, password, report](std::function<void()> next) {
        // Delete, then add: whatever the delete says, the add decides.
        m_secrets.remove(service(), account, this, [this, account, password, report, next](Result<void>) {
            m_secrets.write(service(), account, password, this, [report, next](Result<void> written) {
                if (written)
                    report(SaveResult());
                else
                    report(EmailCredentialError::saveFailed(written.error().code, written.error().message));
                next();
            });
        });
    });
}

void SecretServiceCredentialStore::loadPassword(const QUuid& accountId, QObject* context, LoadCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = guarded<LoadResult>(context, std::move(done));
    enqueue(account, [this, account, report](std::function<void()> next) {
        m_secrets.readData(service(), account, this, [report, next](Result<std::optional<QByteArray>> r) {
            if (!r) {
                report(EmailCredentialError::readFailed(r.error().code, r.error().message));
            } else if (!r.value()) {
                report(LoadResult(std::optional<QString>()));
            } else if (auto text = TextEncoding::utf8().decode(*r.value())) {
                report(LoadResult(std::optional<QString>(std::move(*text))));
            } else {
                report(EmailCredentialError::invalidData());
            }
            next();
        });
    });
}

void SecretServiceCredentialStore::deletePassword(const QUuid& accountId, QObject* context,
                                                  DeleteCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = guarded<>(context, std::move(done));
    enqueue(account, [this, account, report](std::function<void()> next) {
        m_secrets.remove(service(), account, this, [report, next](Result<void>) {
            report();
            next();
        });
    });
}

void SecretServiceCredentialStore::enqueue(const QString& account, Step step)
{
    m_queues[account].push_back(std::move(step));
    if (!m_running.value(account))
        runNext(account);
}

void SecretServiceCredentialStore::runNext(const QString& account)
{
    auto it = m_queues.find(account);
    if (it == m_queues.end() || it->empty()) {
        m_queues.remove(account);
        m_running.remove(account);
        return;
    }
    Step step = std::move(it->front());
    it->pop_front();
    m_running[account] = true;
    // The secret store reports every call exactly once (a time-out included),
    // so the queue always moves on.
    step([this, account] { runNext(account); });
}

} // namespace tarno::mail
