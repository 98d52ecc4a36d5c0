#pragma once

#include "ai/AIProtocolType.h"
#include "ai/Timestamp.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::ai {

// One configured language-model provider. The key lives in the secret store;
// records written to the defaults carry it as "".
struct AIServiceProfile
{
    QUuid id;
    QString name;
    AIProtocolType protocolType = AIProtocolType::ollama;
    QString endpoint;
    // Empty: no key is configured, and none is sent.
    QString apiKey;
    QString defaultModel;
    // Seconds.
    double timeout = 5.0;
    bool isDefault = false;
    Timestamp createdAt;
    Timestamp updatedAt;
    // Not a configured provider but an endpoint alone (the older
    // single-provider settings, or a caller given no profile): its requests
    // take their form from the endpoint's text. Never stored.
    bool endpointOnly = false;
    // The key store could not give back or keep this profile's key in this
    // session, so an empty key may be a lost one. Never stored.
    bool keyStoreUnavailable = false;
    // The key is in the keyring, which is locked and was not to be unlocked
    // yet. Never stored.
    bool keyLocked = false;

    // A new profile of a kind with its defaults, a fresh id and the time now.
    static AIServiceProfile withProtocol(AIProtocolType type);

    // Where requests go: the fixed Vash.IM endpoint for Vash.IM profiles,
    // the stored endpoint for every other kind.
    QString effectiveEndpoint() const;
    // The key to send, or none when the profile has none.
    std::optional<QString> requestApiKey() const;

    // All ten keys, the key as stored here (the store blanks it).
    QJsonObject toJson() const;
    // Absent or null keys take their defaults; a wrong type, an id that is no
    // UUID, an unknown protocol or a date that is no number fail the record.
    static Result<AIServiceProfile> fromJson(const QJsonValue& value);

    friend bool operator==(const AIServiceProfile&, const AIServiceProfile&) = default;
};

// Upper case, without braces.
QString uuidText(const QUuid& id);
// The 36-character form in either case; nothing else.
std::optional<QUuid> uuidFromText(const QString& text);

} // namespace tarno::ai
