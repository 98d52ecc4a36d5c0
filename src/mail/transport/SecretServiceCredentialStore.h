#pragma once

#include "mail/transport/EmailCredentialStore.h"
#include "platform/AccountSecrets.h"

#include <QObject>

namespace tarno::mail {

// Mail passwords in the Secret Service: service "com.tarno.email", account
// the account's upper-case UUID, the password's UTF-8 bytes as the secret.
// Calls for one account run one after another; reads of one account that
// meet no write in between share one Secret Service lookup. Calls may come
// from any thread: the work is done on this object's thread.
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
    void loadPasswordIfUnlocked(const QUuid& accountId, QObject* context, LoadCallback done) override;
    void loadPasswordUnlocking(const QUuid& accountId, QObject* context, LoadCallback done) override;
    void deletePassword(const QUuid& accountId, QObject* context, DeleteCallback done) override;

private:
    void load(const QUuid& accountId, QObject* context, LoadCallback done, platform::SecretStore::Unlock unlock);

    platform::AccountSecrets m_secrets;
};

} // namespace tarno::mail
