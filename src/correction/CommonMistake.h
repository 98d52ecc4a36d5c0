#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::correction {

// One entry of the user's dictionary: what the recogniser wrote and what the
// user wants instead.
struct CommonMistake
{
    QUuid id;
    QString wrong;
    QString correct;
    qint64 frequency = 0;
    double confidence = 0;
    QDateTime createdAt;
    QDateTime lastUpdated;

    // None when the record has no JSON form (a confidence that is not finite).
    std::optional<QJsonObject> toJson() const;
    // All seven keys are required.
    static std::optional<CommonMistake> fromJson(const QJsonObject& object);

    friend bool operator==(const CommonMistake&, const CommonMistake&) = default;
};

} // namespace tarno::correction
