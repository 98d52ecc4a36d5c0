/*
 * Writes one scenario binding as a JSON object and reads it back, checking as it goes. Reading
 * stops at the first field that fails and returns its error, so a half-filled binding never gets
 * out.
 */
#include "ai/AIScenarioBinding.h"

#include "ai/AIServiceProfile.h"
#include "ai/RecordFields.h"

namespace tarno::ai {
namespace {

using platform::RecordCodec;

} // namespace

QJsonObject AIScenarioBinding::toJson() const
{
    QJsonObject o{{QStringLiteral("scenario"), rawValue(scenario).toString()}};
    if (profileId)
        o.insert(QStringLiteral("profileId"), uuidText(*profileId));
    // Presence alone decides, so an empty override is written as "" and comes back as an empty
    // string, not as absent.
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
    // A missing key reads as undefined, so it fails here just as a number or null does.
    if (!scenario.isString())
        return recordError(QStringLiteral("a binding has no scenario"));
    const auto parsed = scenarioFromRaw(scenario.toString());
    if (!parsed)
        return recordError(QStringLiteral("unknown scenario"));
    b.scenario = *parsed;

    // Two layers come back: the result fails on a wrong type, while the optional inside it is
    // empty for an absent field.
    const auto profile = optionalField(o, QStringLiteral("profileId"), &RecordCodec::uuidField, u"a UUID");
    if (!profile)
        return profile.error();
    b.profileId = profile.value();

    const auto model =
        optionalField(o, QStringLiteral("modelOverride"), &RecordCodec::stringField, u"a string");
    if (!model)
        return model.error();
    b.modelOverride = model.value();

    const auto timeout =
        optionalField(o, QStringLiteral("timeoutOverride"), &RecordCodec::numberField, u"a number");
    if (!timeout)
        return timeout.error();
    b.timeoutOverride = timeout.value();
    return b;
}

} // namespace tarno::ai
