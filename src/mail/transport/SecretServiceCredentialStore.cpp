#include "mail/transport/SecretServiceCredentialStore.h"

#include "mail/store/TextEncoding.h"
#include "platform/GuardedCallback.h"
#include "platform/SecretStore.h"

#include <QThread>

namespace tarno::mail {

using platform::SecretStore;

struct SecretServiceCredentialStore::PendingRead
{
    std::vector<LoadCallback> readers;
};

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

// Callbacks are bound here, on the caller's thread, so they report there.
void SecretServiceCredentialStore::savePassword(const QUuid& accountId, const QString& password,
                                                QObject* context, SaveCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = platform::guarded<SaveResult>(context, std::move(done));
    if (!forwardedToOwnThread([=, this] { saveFor(account, password, report); }))
        saveFor(account, password, report);
}

void SecretServiceCredentialStore::loadPassword(const QUuid& accountId, QObject* context, LoadCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = platform::guarded<LoadResult>(context, std::move(done));
    if (!forwardedToOwnThread([=, this] { loadFor(account, report); }))
        loadFor(account, report);
}

void SecretServiceCredentialStore::deletePassword(const QUuid& accountId, QObject* context,
                                                  DeleteCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = platform::guarded<>(context, std::move(done));
    if (!forwardedToOwnThread([=, this] { deleteFor(account, report); }))
        deleteFor(account, report);
}

void SecretServiceCredentialStore::saveFor(const QString& account, const QString& password,
                                           const SaveCallback& report)
{
    // Reads made from now on must see this write.
    m_lastRead.remove(account);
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

// A sync, a search and the background batches of one account all ask at
// once; one lookup answers every read that no write separates, so the
// Secret Service sees one request per account instead of a burst.
void SecretServiceCredentialStore::loadFor(const QString& account, const LoadCallback& report)
{
    if (const auto pending = m_lastRead.value(account)) {
        pending->readers.push_back(report);
        return;
    }
    auto read = std::make_shared<PendingRead>();
    read->readers.push_back(report);
    m_lastRead.insert(account, read);
    enqueue(account, [this, account, read](std::function<void()> next) {
        m_secrets.readData(
            service(), account, this, [this, account, read, next](Result<std::optional<QByteArray>> r) {
                if (m_lastRead.value(account) == read)
                    m_lastRead.remove(account);
                LoadResult result = EmailCredentialError::invalidData();
                if (!r) {
                    result = EmailCredentialError::readFailed(r.error().code, r.error().message);
                } else if (!r.value()) {
                    result = LoadResult(std::optional<QString>());
                } else if (auto text = TextEncoding::utf8().decode(*r.value())) {
                    result = LoadResult(std::optional<QString>(std::move(*text)));
                }
                for (const LoadCallback& reader : read->readers)
                    reader(result);
                next();
            });
    });
}

void SecretServiceCredentialStore::deleteFor(const QString& account, const DeleteCallback& report)
{
    m_lastRead.remove(account);
    enqueue(account, [this, account, report](std::function<void()> next) {
        m_secrets.remove(service(), account, this, [report, next](Result<void>) {
            report();
            next();
        });
    });
}

bool SecretServiceCredentialStore::forwardedToOwnThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    return true;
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
