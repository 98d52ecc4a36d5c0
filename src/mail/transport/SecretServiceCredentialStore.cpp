/*
 * Saves, loads and deletes account passwords through AccountSecrets and translates its results
 * into those of EmailCredentialStore. Each operation wraps the caller's callback and context with
 * platform::guarded, derives the account key from the UUID and reports from the completion lambda.
 * The three ways to load share one path and differ only in the Unlock value they pass.
 */
#include "mail/transport/SecretServiceCredentialStore.h"

#include "mail/store/TextEncoding.h"
#include "platform/GuardedCallback.h"
#include "platform/SecretStore.h"

namespace tarno::mail {

using platform::SecretStore;

EmailCredentialStore& EmailCredentialStore::shared()
{
    // Both objects are created on the first call and never deleted, so no destructor runs at exit
    // and the secrets outlive the store that refers to them. As a QObject the store belongs to the
    // thread that makes this first call.
    static auto* secrets = new SecretStore;
    static auto* store = new SecretServiceCredentialStore(*secrets);
    return *store;
}

SecretServiceCredentialStore::SecretServiceCredentialStore(SecretStore& secrets, QObject* parent)
    : QObject(parent), m_secrets(secrets, SecretStore::mailService(), this)
{
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

QString SecretServiceCredentialStore::service() const
{
    return m_secrets.service();
}

void SecretServiceCredentialStore::savePassword(const QUuid& accountId, const QString& password,
                                                QObject* context, SaveCallback done)
{
    const QString account = SecretStore::accountFor(accountId);
    auto report = platform::guarded<SaveResult>(context, std::move(done));
    // Delete, then add: whatever the delete says, the add decides.
    m_secrets.remove(account, nullptr, [](Result<void>) {});
    // Relies on AccountSecrets running the calls for one account in order, so that the delete has
    // ended before this write starts. A default SaveResult means success.
    m_secrets.write(account, password, nullptr, [report](Result<void> written) {
        if (written)
            report(SaveResult());
        else
            report(EmailCredentialError::saveFailed(written.error().code, written.error().message));
    });
}

// A sync, a search and the background batches of one account all ask at
// once; the shared secrets answer them with one lookup.
void SecretServiceCredentialStore::loadPassword(const QUuid& accountId, QObject* context, LoadCallback done)
{
    load(accountId, context, std::move(done), SecretStore::Unlock::allowed);
}

void SecretServiceCredentialStore::loadPasswordIfUnlocked(const QUuid& accountId, QObject* context,
                                                          LoadCallback done)
{
    load(accountId, context, std::move(done), SecretStore::Unlock::never);
}

void SecretServiceCredentialStore::loadPasswordUnlocking(const QUuid& accountId, QObject* context,
                                                         LoadCallback done)
{
    load(accountId, context, std::move(done), SecretStore::Unlock::expected);
}

// The account key is the same one savePassword writes under. The stored bytes are decoded here, so
// callers receive text or an error, not raw data.
void SecretServiceCredentialStore::load(const QUuid& accountId, QObject* context, LoadCallback done,
                                        SecretStore::Unlock unlock)
{
    auto report = platform::guarded<LoadResult>(context, std::move(done));
    m_secrets.readData(SecretStore::accountFor(accountId), nullptr,
                       [report](Result<std::optional<QByteArray>> r) {
                           if (!r) {
                               report(EmailCredentialError::readFailed(r.error().code, r.error().message));
                           } else if (!r.value()) {
                               // No stored password is a successful load with an empty optional,
                               // so callers can tell it from a failed read.
                               report(LoadResult(std::optional<QString>()));
                           } else if (auto text = TextEncoding::utf8().decode(*r.value())) {
                               report(LoadResult(std::optional<QString>(std::move(*text))));
                           } else {
                               // Bytes that are not valid UTF-8 give an error rather than a
                               // password with replaced characters.
                               report(EmailCredentialError::invalidData());
                           }
                       },
                       unlock);
}

// The callback carries no result: it runs when the attempt has ended, whether or not the delete
// succeeded.
void SecretServiceCredentialStore::deletePassword(const QUuid& accountId, QObject* context,
                                                  DeleteCallback done)
{
    auto report = platform::guarded<>(context, std::move(done));
    m_secrets.remove(SecretStore::accountFor(accountId), nullptr, [report](Result<void>) { report(); });
}

} // namespace tarno::mail
