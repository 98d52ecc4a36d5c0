/*
 * Creates provider profiles with their kind's defaults and converts them to and from JSON records.
 * Reading goes field by field through the two helpers below and stops at the first bad field, so a
 * caller gets a whole profile or an error, not a partly filled one. The protocol type is settled
 * before the endpoint, model and timeout, because their defaults depend on it.
 */
#include "ai/AIServiceProfile.h"

#include "ai/RecordFields.h"

namespace tarno::ai {
namespace {

using platform::RecordCodec;

// The result has two layers: an error for a value of the wrong type, and inside a success an empty
// optional for an absent or null key. Callers must check the outer layer before they choose a
// default.
Result<std::optional<QString>> stringField(const QJsonObject& o, const QString& key)
{
    return optionalField(o, key, &RecordCodec::stringField, u"a string");
}

Result<std::optional<double>> numberField(const QJsonObject& o, const QString& key)
{
    return optionalField(o, key, &RecordCodec::numberField, u"a number");
}

} // namespace

QString uuidText(const QUuid& id)
{
    return RecordCodec::encodeUuid(id);
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    // Wrapped as a JSON value so that the codec's one decoder sets the accepted form both here and
    // for records.
    return RecordCodec::decodeUuid(QJsonValue(text));
}

// Nothing is stored here; the caller saves the profile. The key is left empty, so requestApiKey()
// gives none until one is entered.
AIServiceProfile AIServiceProfile::withProtocol(AIProtocolType type)
{
    AIServiceProfile p;
    p.id = QUuid::createUuid();
    p.name = displayName(type);
    p.protocolType = type;
    p.endpoint = defaultEndpointOrEmpty(type);
    p.defaultModel = firstRecommendedModel(type);
    p.timeout = defaultTimeout(type);
    p.isDefault = false;
    p.createdAt = Timestamp::now();
    p.updatedAt = Timestamp::now();
    return p;
}

QString AIServiceProfile::effectiveEndpoint() const
{
    // The stored endpoint of a Vash.IM profile is ignored for requests, though toJson() still
    // writes it.
    return protocolType == AIProtocolType::vashIM ? vashIMEndpoint() : endpoint;
}

std::optional<QString> AIServiceProfile::requestApiKey() const
{
    return apiKey.isEmpty() ? std::nullopt : std::optional(apiKey);
}

// The endpointOnly, keyStoreUnavailable and keyLocked flags are left out, so a profile read back
// has them false. Dates are written as plain numbers of seconds, the form fromJson() expects.
QJsonObject AIServiceProfile::toJson() const
{
    return {
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("protocolType"), rawValue(protocolType).toString()},
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("apiKey"), apiKey},
        {QStringLiteral("defaultModel"), defaultModel},
        {QStringLiteral("timeout"), timeout},
        {QStringLiteral("isDefault"), isDefault},
        {QStringLiteral("createdAt"), createdAt.seconds},
        {QStringLiteral("updatedAt"), updatedAt.seconds},
    };
}

Result<AIServiceProfile> AIServiceProfile::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return recordError(QStringLiteral("a profile record is not an object"));
    const QJsonObject o = value.toObject();
    AIServiceProfile p;

    const auto id = stringField(o, QStringLiteral("id"));
    if (!id)
        return id.error();
    if (id.value()) {
        const auto parsed = uuidFromText(*id.value());
        if (!parsed)
            return recordError(QStringLiteral("\"id\" is not a UUID"));
        p.id = *parsed;
    } else {
        // A record without an id gets a different one at each read until it is saved with it.
        p.id = QUuid::createUuid();
    }

    const auto name = stringField(o, QStringLiteral("name"));
    if (!name)
        return name.error();
    p.name = name.value().value_or(QStringLiteral("未命名服务"));

    const auto type = stringField(o, QStringLiteral("protocolType"));
    if (!type)
        return type.error();
    if (type.value()) {
        const auto parsed = protocolTypeFromRaw(*type.value());
        if (!parsed)
            return recordError(QStringLiteral("unknown protocol type"));
        p.protocolType = *parsed;
    } else {
        // Must be set before the fields below: a record without a type takes Ollama's endpoint,
        // model and timeout where those are missing too.
        p.protocolType = AIProtocolType::ollama;
    }

    const auto endpoint = stringField(o, QStringLiteral("endpoint"));
    if (!endpoint)
        return endpoint.error();
    // Only an absent or null key takes the default; a stored "" stays empty. The same holds for
    // the name and the model.
    p.endpoint = endpoint.value().value_or(defaultEndpointOrEmpty(p.protocolType));

    const auto key = stringField(o, QStringLiteral("apiKey"));
    if (!key)
        return key.error();
    p.apiKey = key.value().value_or(QString());

    const auto model = stringField(o, QStringLiteral("defaultModel"));
    if (!model)
        return model.error();
    p.defaultModel = model.value().value_or(firstRecommendedModel(p.protocolType));

    const auto timeout = numberField(o, QStringLiteral("timeout"));
    if (!timeout)
        return timeout.error();
    p.timeout = timeout.value().value_or(defaultTimeout(p.protocolType));

    const auto isDefault =
        optionalField(o, QStringLiteral("isDefault"), &RecordCodec::boolField, u"a boolean");
    if (!isDefault)
        return isDefault.error();
    p.isDefault = isDefault.value().value_or(false);

    const auto created = numberField(o, QStringLiteral("createdAt"));
    if (!created)
        return created.error();
    p.createdAt = created.value() ? Timestamp{*created.value()} : Timestamp::now();

    const auto updated = numberField(o, QStringLiteral("updatedAt"));
    if (!updated)
        return updated.error();
    // Falls back to the creation date rather than a second clock reading: createdAt 100 with no
    // updatedAt gives 100 for both, and with neither present both hold the same current time.
    p.updatedAt = updated.value() ? Timestamp{*updated.value()} : p.createdAt;
    return p;
}

} // namespace tarno::ai
