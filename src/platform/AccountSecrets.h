#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

namespace tarno::platform {

// The secrets of one Secret Service service, by account (the mail passwords,
// the provider keys). Calls of one account run one after another, so a later
// write never loses to an earlier one; reads of one account that meet no
// write or removal in between share one lookup, so a burst of callers asks
// the Secret Service once (reads that may not unlock the keyring share only
// with each other). Calls may come from any thread: the work runs on
// this object's thread and each callback reports as platform::guarded()
// delivers it, on the caller's context.
class AccountSecrets final : public QObject
{
    Q_OBJECT

public:
    // secrets must outlive this object.
    AccountSecrets(SecretStore& secrets, QString service, QObject* parent = nullptr);
    ~AccountSecrets() override;

    const QString& service() const { return m_service; }

    void read(const QString& account, QObject* context, SecretStore::ReadCallback done,
              SecretStore::Unlock unlock = SecretStore::Unlock::allowed);
    // The stored bytes as they are, for callers that check the text themselves.
    void readData(const QString& account, QObject* context, SecretStore::DataCallback done,
                  SecretStore::Unlock unlock = SecretStore::Unlock::allowed);
    void write(const QString& account, const QString& secret, QObject* context, SecretStore::DoneCallback done);
    void remove(const QString& account, QObject* context, SecretStore::DoneCallback done);

private:
    using Step = std::function<void(std::function<void()> next)>;
    template <class Value> struct PendingRead;
    template <class Value> using Pending = QHash<QString, std::shared_ptr<PendingRead<Value>>>;

    template <class Value>
    void readFor(const QString& account, SecretStore::Unlock unlock, Pending<Value>& pending,
                 const std::function<void(Result<std::optional<Value>>)>& report);
    // Reads asked from now on see what comes next.
    void forgetReads(const QString& account);
    void onOwnThread(std::function<void()> call);
    void enqueue(const QString& account, Step step);
    void runNext(const QString& account);

    SecretStore& m_secrets;
    const QString m_service;
    // Touched only on this object's thread.
    QHash<QString, std::deque<Step>> m_queues;
    QHash<QString, bool> m_running;
    Pending<QString> m_textReads;
    Pending<QByteArray> m_dataReads;
    Pending<QString> m_textPeeks;
    Pending<QByteArray> m_dataPeeks;
};

} // namespace tarno::platform
