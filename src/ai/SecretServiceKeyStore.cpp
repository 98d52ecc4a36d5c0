/*
 * Forwards key operations to m_secrets, under an account name derived from the profile's id. The
 * three reads differ only in the unlock mode they pass: readKey leaves it at the default, the
 * other two name it. Results come back through the callback, which is handed on together with its
 * context object.
 */
#include "ai/SecretServiceKeyStore.h"

#include "platform/SecretStore.h"

namespace tarno::ai {

using platform::SecretStore;

// Fixes the service name once, so the methods below only have to supply the account.
SecretServiceKeyStore::SecretServiceKeyStore(SecretStore& secrets, QObject* parent)
    : QObject(parent), m_secrets(secrets, SecretStore::aiService(), this)
{
}

SecretServiceKeyStore::~SecretServiceKeyStore() = default;

void SecretServiceKeyStore::readKey(const QUuid& profile, QObject* context, ReadCallback done)
{
    m_secrets.read(SecretStore::accountFor(profile), context, std::move(done));
}

void SecretServiceKeyStore::readKeyIfUnlocked(const QUuid& profile, QObject* context, ReadCallback done)
{
    m_secrets.read(SecretStore::accountFor(profile), context, std::move(done), SecretStore::Unlock::never);
}

void SecretServiceKeyStore::readKeyUnlocking(const QUuid& profile, QObject* context, ReadCallback done)
{
    m_secrets.read(SecretStore::accountFor(profile), context, std::move(done), SecretStore::Unlock::expected);
}

void SecretServiceKeyStore::writeKey(const QUuid& profile, const QString& key, QObject* context,
                                     DoneCallback done)
{
    m_secrets.write(SecretStore::accountFor(profile), key, context, std::move(done));
}

void SecretServiceKeyStore::removeKey(const QUuid& profile, QObject* context, DoneCallback done)
{
    m_secrets.remove(SecretStore::accountFor(profile), context, std::move(done));
}

} // namespace tarno::ai
