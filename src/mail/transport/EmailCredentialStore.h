#pragma once

#include "platform/Result.h"
#include "mail/transport/EmailCredentialError.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::mail {

// Where the mail accounts' passwords are kept, one item per account id,
// outside the mail database. Calls are asynchronous and report once, on the
// thread of `context`, and not at all once `context` is gone. Calls for one
// account take effect and report in the order they were made.
class EmailCredentialStore
{
public:
    using LoadResult = tarno::Result<std::optional<QString>, EmailCredentialError>;
    using SaveResult = tarno::Result<void, EmailCredentialError>;
    using LoadCallback = std::function<void(LoadResult)>;
    using SaveCallback = std::function<void(SaveResult)>;
    using DeleteCallback = std::function<void()>;

    virtual ~EmailCredentialStore() = default;

    // The program's store over the desktop's Secret Service, made on first
    // use on the GUI thread.
    static EmailCredentialStore& shared();

    // Replaces the account's password: the old item is deleted first, so a
    // failed save leaves none. An empty password is stored as it is.
    virtual void savePassword(const QUuid& accountId, const QString& password, QObject* context,
                              SaveCallback done) = 0;
    // None when the account has no password.
    virtual void loadPassword(const QUuid& accountId, QObject* context, LoadCallback done) = 0;
    // As loadPassword(), but a password behind a locked keyring is not read
    // (that would show the desktop's unlock prompt): it reports readFailed
    // with status platform::SecretStore::Locked. A store without locks loads
    // as loadPassword() does.
    virtual void loadPasswordIfUnlocked(const QUuid& accountId, QObject* context, LoadCallback done)
    {
        loadPassword(accountId, context, std::move(done));
    }
    // As loadPassword(), for a password known to be behind a locked keyring:
    // the read waits for the user at the desktop's unlock prompt.
    virtual void loadPasswordUnlocking(const QUuid& accountId, QObject* context, LoadCallback done)
    {
        loadPassword(accountId, context, std::move(done));
    }
    // Never fails; deleting a missing item is no error.
    virtual void deletePassword(const QUuid& accountId, QObject* context, DeleteCallback done) = 0;
};

} // namespace tarno::mail
