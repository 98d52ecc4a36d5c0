/*
 * Runs secret store calls one at a time per account. A public call wraps its callback, moves to
 * this object's thread and puts a step on the account's queue; runNext starts a step and hands it
 * the function that starts the following one, so different accounts can have calls in flight
 * together. Reads join a lookup that is still pending, while a write or removal first empties the
 * pending tables so that later reads queue behind it.
 */
#include "platform/AccountSecrets.h"

#include "platform/GuardedCallback.h"

#include <QThread>

#include <vector>

namespace tarno::platform {

// Both the pending table and the queued step hold this through a shared pointer, so dropping it
// from the table does not lose the readers already collected.
template <class Value> struct AccountSecrets::PendingRead
{
    std::vector<std::function<void(Result<std::optional<Value>>)>> readers;
};

AccountSecrets::AccountSecrets(SecretStore& secrets, QString service, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_service(std::move(service))
{
}

AccountSecrets::~AccountSecrets() = default;

// Callbacks are bound here, on the caller's thread, so they report there.
void AccountSecrets::read(const QString& account, QObject* context, SecretStore::ReadCallback done,
                          SecretStore::Unlock unlock)
{
    auto report = guarded<Result<std::optional<QString>>>(context, std::move(done));
    onOwnThread([=, this] {
        readFor<QString>(account, unlock, unlock == SecretStore::Unlock::never ? m_textPeeks : m_textReads,
                         report);
    });
}

void AccountSecrets::readData(const QString& account, QObject* context, SecretStore::DataCallback done,
                              SecretStore::Unlock unlock)
{
    auto report = guarded<Result<std::optional<QByteArray>>>(context, std::move(done));
    onOwnThread([=, this] {
        readFor<QByteArray>(account, unlock, unlock == SecretStore::Unlock::never ? m_dataPeeks : m_dataReads,
                            report);
    });
}

void AccountSecrets::write(const QString& account, const QString& secret, QObject* context,
                           SecretStore::DoneCallback done)
{
    auto report = guarded<Result<void>>(context, std::move(done));
    onOwnThread([=, this] {
        // A read asked after this write must not join a lookup queued before it. With read A,
        // write, read B, the entry of A is gone when B comes, so B gets its own lookup behind the
        // write.
        forgetReads(account);
        enqueue(account, [this, account, secret, report](std::function<void()> next) {
            m_secrets.write(m_service, account, secret, this, [report, next](Result<void> r) {
                report(std::move(r));
                next();
            });
        });
    });
}

void AccountSecrets::remove(const QString& account, QObject* context, SecretStore::DoneCallback done)
{
    auto report = guarded<Result<void>>(context, std::move(done));
    onOwnThread([=, this] {
        forgetReads(account);
        enqueue(account, [this, account, report](std::function<void()> next) {
            m_secrets.remove(m_service, account, this, [report, next](Result<void> r) {
                report(std::move(r));
                next();
            });
        });
    });
}

template <class Value>
void AccountSecrets::readFor(const QString& account, SecretStore::Unlock unlock, Pending<Value>& pending,
                             const std::function<void(Result<std::optional<Value>>)>& report)
{
    // An entry stays from queueing until the answer, so a reader can also join a lookup that the
    // store is already working on.
    if (const auto waiting = pending.value(account)) {
        waiting->readers.push_back(report);
        return;
    }
    auto read = std::make_shared<PendingRead<Value>>();
    read->readers.push_back(report);
    // The entry goes in before enqueue, which may start the step at once; an answer arriving
    // during that call must find the entry to remove it.
    pending.insert(account, read);
    // pending is one of this object's member tables, so the captured reference stays valid after
    // readFor returns.
    enqueue(account, [this, account, unlock, read, &pending](std::function<void()> next) {
        auto answer = [this, account, read, next, &pending](Result<std::optional<Value>> r) {
            // After forgetReads a newer lookup may hold the slot, and that one must stay. The
            // entry goes before the readers are called, so a read asked from inside a reader
            // starts a fresh lookup.
            if (pending.value(account) == read)
                pending.remove(account);
            for (const auto& reader : read->readers)
                reader(r);
            next();
        };
        if constexpr (std::is_same_v<Value, QString>)
            m_secrets.read(m_service, account, this, std::move(answer), unlock);
        else
            m_secrets.readData(m_service, account, this, std::move(answer), unlock);
    });
}

void AccountSecrets::forgetReads(const QString& account)
{
    m_textReads.remove(account);
    m_dataReads.remove(account);
    m_textPeeks.remove(account);
    m_dataPeeks.remove(account);
}

void AccountSecrets::onOwnThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void AccountSecrets::enqueue(const QString& account, Step step)
{
    // A running account only gets the step appended; its current step reaches it through next.
    m_queues[account].push_back(std::move(step));
    if (!m_running.value(account))
        runNext(account);
}

void AccountSecrets::runNext(const QString& account)
{
    auto it = m_queues.find(account);
    // An idle account leaves no entry in either table.
    if (it == m_queues.end() || it->empty()) {
        m_queues.remove(account);
        m_running.remove(account);
        return;
    }
    // The step is moved out and popped before it runs, because it may re-enter enqueue or runNext
    // and change the queue under the iterator. m_running is set first for the same reason: a
    // nested enqueue then only appends.
    Step step = std::move(it->front());
    it->pop_front();
    m_running[account] = true;
    // The secret store reports every call exactly once (a time-out included),
    // so the queue always moves on.
    step([this, account] { runNext(account); });
}

} // namespace tarno::platform
