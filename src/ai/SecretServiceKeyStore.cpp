#include "ai/SecretServiceKeyStore.h"

#include "platform/GuardedCallback.h"
#include "platform/SecretStore.h"

namespace tarno::ai {

using platform::SecretStore;

SecretServiceKeyStore::SecretServiceKeyStore(SecretStore& secrets, QObject* parent)
    : QObject(parent), m_secrets(secrets)
{
}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

void SecretServiceKeyStore::readKey(const QUuid& profile, QObject* context, ReadCallback done)
{
    const QString account = SecretStore::accountFor(profile);
    auto report = platform::guarded(context, std::move(done));
    enqueue(account, [this, account, report](std::function<void()> next) {
        m_secrets.read(SecretStore::aiService(), account, this,
                       [report, next](Result<std::optional<QString>> r) {
                           report(std::move(r));
                           next();
                       });
    });
}

void SecretServiceKeyStore::writeKey(const QUuid& profile, const QString& key, QObject* context,
                                     DoneCallback done)
{
    const QString account = SecretStore::accountFor(profile);
    auto report = platform::guarded(context, std::move(done));
    enqueue(account, [this, account, key, report](std::function<void()> next) {
        m_secrets.write(SecretStore::aiService(), account, key, this, [report, next](Result<void> r) {
            report(std::move(r));
            next();
        });
    });
}

void SecretServiceKeyStore::removeKey(const QUuid& profile, QObject* context, DoneCallback done)
{
    const QString account = SecretStore::accountFor(profile);
    auto report = platform::guarded(context, std::move(done));
    enqueue(account, [this, account, report](std::function<void()> next) {
        m_secrets.remove(SecretStore::aiService(), account, this, [report, next](Result<void> r) {
            report(std::move(r));
            next();
        });
    });
}

void SecretServiceKeyStore::enqueue(const QString& account, Step step)
{
    m_queues[account].push_back(std::move(step));
    if (!m_running.value(account))
        runNext(account);
}

void SecretServiceKeyStore::runNext(const QString& account)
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

} // namespace tarno::ai
