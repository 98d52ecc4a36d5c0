#pragma once

#include "ai/ApiKeyStore.h"
#include "platform/AccountSecrets.h"

#include <QObject>

namespace tarno::ai {

// API keys in the Secret Service: service "com.tarno.ai", account the
// profile's upper-case UUID. Calls for one profile run one after another, so
// a later write never loses to an earlier one, and reads of one profile with
// no write between share one lookup.
class SecretServiceKeyStore final : public QObject, public ApiKeyStore
{
    Q_OBJECT

public:
    // secrets must outlive this object.
    explicit SecretServiceKeyStore(platform::SecretStore& secrets, QObject* parent = nullptr);
    ~SecretServiceKeyStore() override;

    void readKey(const QUuid& profile, QObject* context, ReadCallback done) override;
    void readKeyIfUnlocked(const QUuid& profile, QObject* context, ReadCallback done) override;
    void readKeyUnlocking(const QUuid& profile, QObject* context, ReadCallback done) override;
    void writeKey(const QUuid& profile, const QString& key, QObject* context, DoneCallback done) override;
    void removeKey(const QUuid& profile, QObject* context, DoneCallback done) override;

private:
    platform::AccountSecrets m_secrets;
};

} // namespace tarno::ai
