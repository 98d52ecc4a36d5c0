#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::voice {

// A word or phrase the user dictates often.
struct HighFrequencyWord
{
    QUuid id;
    QString word;          // the token as first met
    qint64 frequency = 0;  // occurrences over the whole history
    QDateTime lastUpdated; // the end of the extraction that found it

    QJsonObject toJson() const;
    static std::optional<HighFrequencyWord> fromJson(const QJsonObject& object);
};

} // namespace tarno::voice
