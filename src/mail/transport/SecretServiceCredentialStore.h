#pragma once

#include "mail/transport/EmailCredentialStore.h"

#include <QHash>
#include <QObject>

#include <deque>

namespace tarno::platform {
class SecretStore;
}

namespace tarno::mail {

// Mail passwords in the Secret Service: service "com.tarno.email", account
// the account's upper-case UUID, the password's UTF-8 bytes as the secret.
// Calls for one account run one after another.
class SecretServiceCredentialStore final : public QObject, public EmailCredentialStore
{
    Q_OBJECT

public:
    // secrets must outlive this object.
    explicit SecretServiceCredentialStore(platform::SecretStore& secrets, QObject* parent = nullptr);
    ~SecretServiceCredentialStore() override;

    // "com.tarno.email".
    QString service() const;

    void savePassword(const QUuid& accountId, const QString& password, QObject* context,
                      SaveCallback done) override;
    void loadPassword(const QUuid& accountId, QObject* context, LoadCallback done) override;
    void deletePassword(const QUuid& accountId, QObject* context, DeleteCallback done) override;

private:
    using Step = std::function<void(std::function<void()> next)>;

    void enqueue(const QString& account, Step step);
    void runNext(const QString& account);

    platform::SecretStore& m_secrets;
    QHash<QString, std::deque<Step>> m_queues;
    QHash<QString, bool> m_running;
};

} // namespace tarno::mail
