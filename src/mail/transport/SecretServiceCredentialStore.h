#pragma once

#include "mail/transport/EmailCredentialStore.h"

#include <QHash>
#include <QObject>

#include <deque>
#include <memory>
#include <vector>

namespace tarno::platform {
class SecretStore;
}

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
    void deletePassword(const QUuid& accountId, QObject* context, DeleteCallback done) override;

private:
    using Step = std::function<void(std::function<void()> next)>;
    struct PendingRead;

    // The calls with their callbacks already bound to the caller's context.
    void saveFor(const QString& account, const QString& password, const SaveCallback& report);
    void loadFor(const QString& account, const LoadCallback& report);
    void deleteFor(const QString& account, const DeleteCallback& report);
    bool forwardedToOwnThread(std::function<void()> call);
    void enqueue(const QString& account, Step step);
    void runNext(const QString& account);

    platform::SecretStore& m_secrets;
    // Touched only on this object's thread.
    QHash<QString, std::deque<Step>> m_queues;
    QHash<QString, bool> m_running;
    // Per account, the newest read not yet answered that no write follows.
    QHash<QString, std::shared_ptr<PendingRead>> m_lastRead;
};

} // namespace tarno::mail
