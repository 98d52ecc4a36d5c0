#pragma once

#include "ai/ApiKeyStore.h"

#include <QHash>
#include <QObject>

#include <deque>

namespace tarno::platform {
class SecretStore;
}

namespace tarno::ai {

// API keys in the Secret Service: service "com.tarno.ai", account the
// profile's upper-case UUID. Calls for one profile run one after another, so
// a later write never loses to an earlier one.
class SecretServiceKeyStore final : public QObject, public ApiKeyStore
{
    Q_OBJECT

public:
    // secrets must outlive this object.
    explicit SecretServiceKeyStore(platform::SecretStore& secrets, QObject* parent = nullptr);
    ~SecretServiceKeyStore() override;

    void readKey(const QUuid& profile, QObject* context, ReadCallback done) override;
    void writeKey(const QUuid& profile, const QString& key, QObject* context, DoneCallback done) override;
    void removeKey(const QUuid& profile, QObject* context, DoneCallback done) override;

private:
    using Step = std::function<void(std::function<void()> next)>;

    void enqueue(const QString& account, Step step);
    void runNext(const QString& account);

    platform::SecretStore& m_secrets;
    QHash<QString, std::deque<Step>> m_queues;
    QHash<QString, bool> m_running;
};

} // namespace tarno::ai
