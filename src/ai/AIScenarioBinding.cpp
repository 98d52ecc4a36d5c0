#include "ai/AIScenarioBinding.h"

#include "ai/AIServiceProfile.h"

namespace tarno::ai {
namespace {

Error recordError(const QString& message)
{
    return {1, message};
}

bool absent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

} // namespace

QJsonObject AIScenarioBinding::toJson() const
{
    QJsonObject o{{QStringLiteral("scenario"), rawValue(scenario).toString()}};
    if (profileId)
        o.insert(QStringLiteral("profileId"), uuidText(*profileId));
    if (modelOverride)
        o.insert(QStringLiteral("modelOverride"), *modelOverride);
    if (timeoutOverride)
        o.insert(QStringLiteral("timeoutOverride"), *timeoutOverride);
    return o;
}

Result<AIScenarioBinding> AIScenarioBinding::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return recordError(QStringLiteral("a binding record is not an object"));
    const QJsonObject o = value.toObject();
    AIScenarioBinding b;

    const QJsonValue scenario = o.value(QStringLiteral("scenario"));
    if (!scenario.isString())
        return recordError(QStringLiteral("a binding has no scenario"));
    const auto parsed = scenarioFromRaw(scenario.toString());
    if (!parsed)
        return recordError(QStringLiteral("unknown scenario"));
    b.scenario = *parsed;

    const QJsonValue profile = o.value(QStringLiteral("profileId"));
    if (!absent(profile)) {
        const auto id = profile.isString() ? uuidFromText(profile.toString()) : std::nullopt;
        if (!id)
            return recordError(QStringLiteral("\"profileId\" is not a UUID"));
        b.profileId = *id;
    }

    const QJsonValue model = o.value(QStringLiteral("modelOverride"));
    if (!absent(model)) {
        if (!model.isString())
            return recordError(QStringLiteral("\"modelOverride\" is not a string"));
        b.modelOverride = model.toString();
    }

    const QJsonValue timeout = o.value(QStringLiteral("timeoutOverride"));
    if (!absent(timeout)) {
        if (!timeout.isDouble())
            return recordError(QStringLiteral("\"timeoutOverride\" is not a number"));
        b.timeoutOverride = timeout.toDouble();
    }
    return b;
}

} // namespace tarno::ai
