#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::diary {

// What the model answers for one diary text; every field may be absent.
struct DiaryAnalysisResult
{
    std::optional<QString> title;
    std::optional<QString> summary;
    // Meant to be a mood's raw text; not checked here.
    std::optional<QString> mood;
    std::optional<QString> moodAnalysis;

    // The present fields only.
    QJsonObject toJson() const;
    // Strict: one JSON object whose keys, when present and not null, hold
    // texts; none otherwise.
    static std::optional<DiaryAnalysisResult> decode(const QByteArray& json);
};

} // namespace tarno::diary
