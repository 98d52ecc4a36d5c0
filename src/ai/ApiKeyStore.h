#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::ai {

// Where the API keys of provider profiles are kept, one entry per profile id.
// Calls are asynchronous and report once, on the thread of `context`, and not
// at all once `context` is gone. Calls for one profile take effect and report
// in the order they were made.
class ApiKeyStore
{
public:
    using ReadCallback = std::function<void(Result<std::optional<QString>>)>;
    using DoneCallback = std::function<void(Result<void>)>;

    virtual ~ApiKeyStore() = default;

    // No value when the profile has no stored key.
    virtual void readKey(const QUuid& profile, QObject* context, ReadCallback done) = 0;
    // As readKey(), but a key behind a locked keyring is not read (reading
    // it would show the desktop's unlock prompt): it reports an error with
    // code platform::SecretStore::Locked instead. A store without locks
    // reads as readKey() does.
    virtual void readKeyIfUnlocked(const QUuid& profile, QObject* context, ReadCallback done)
    {
        readKey(profile, context, std::move(done));
    }
    // As readKey(), for a key known to be behind a locked keyring: the read
    // waits for the user at the desktop's unlock prompt.
    virtual void readKeyUnlocking(const QUuid& profile, QObject* context, ReadCallback done)
    {
        readKey(profile, context, std::move(done));
    }
    virtual void writeKey(const QUuid& profile, const QString& key, QObject* context, DoneCallback done) = 0;
    // Removing a key that is not stored succeeds.
    virtual void removeKey(const QUuid& profile, QObject* context, DoneCallback done) = 0;
};

} // namespace tarno::ai
