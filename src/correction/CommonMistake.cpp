/*
 * Turns one dictionary entry into a JSON object and back, using one set of key constants so that
 * both directions agree on the field names. Both are all or nothing: the caller gets a complete
 * object or entry, or no value at all.
 */
#include "correction/CommonMistake.h"

#include "platform/RecordStore.h"

#include <cmath>

namespace tarno::correction {
namespace {

using platform::RecordCodec;

// These spellings are the stored format: fromJson requires each of them, so renaming one makes
// records written under the old name unreadable.
const QString kId = QStringLiteral("id");
const QString kWrong = QStringLiteral("wrong");
const QString kCorrect = QStringLiteral("correct");
const QString kFrequency = QStringLiteral("frequency");
const QString kConfidence = QStringLiteral("confidence");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kLastUpdated = QStringLiteral("lastUpdated");

} // namespace

std::optional<QJsonObject> CommonMistake::toJson() const
{
    // JSON cannot hold NaN or infinity, so such an entry yields no object.
    if (!std::isfinite(confidence))
        return std::nullopt;
    return QJsonObject{
        {kId, RecordCodec::encodeUuid(id)},
        {kWrong, wrong},
        {kCorrect, correct},
        {kFrequency, frequency},
        {kConfidence, confidence},
        {kCreatedAt, RecordCodec::encodeDate(createdAt)},
        {kLastUpdated, RecordCodec::encodeDate(lastUpdated)},
    };
}

std::optional<CommonMistake> CommonMistake::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, kId);
    const auto wrong = RecordCodec::stringField(object, kWrong);
    const auto correct = RecordCodec::stringField(object, kCorrect);
    const auto frequency = RecordCodec::integerField(object, kFrequency);
    const auto confidence = RecordCodec::numberField(object, kConfidence);
    const auto createdAt = RecordCodec::dateField(object, kCreatedAt);
    const auto lastUpdated = RecordCodec::dateField(object, kLastUpdated);
    if (!id || !wrong || !correct || !frequency || !confidence || !createdAt || !lastUpdated)
        return std::nullopt;
    // The values go in by position, so their order must follow the struct's members; swapping the
    // two strings would still compile.
    return CommonMistake{*id, *wrong, *correct, *frequency, *confidence, *createdAt, *lastUpdated};
}

} // namespace tarno::correction
