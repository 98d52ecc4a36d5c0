#pragma once

#include "diary/DiaryMood.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::diary {

// One diary entry; entries are told apart by id only.
struct DiaryEntry
{
    QUuid id;
    QString title;
    QString content;
    // The instant the entry is about; its day places it in the calendar.
    QDateTime date;
    std::optional<DiaryMood> mood;
    std::optional<QString> aiSummary;
    std::optional<QString> aiMoodAnalysis;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const DiaryEntry&) const = default;

    // A fresh id and the time now in the three dates.
    static DiaryEntry create(QString title, QString content, std::optional<DiaryMood> mood,
                             std::optional<QString> aiSummary, std::optional<QString> aiMoodAnalysis);

    // Six to nine keys: the optionals only when present.
    QJsonObject toJson() const;
    // None for a missing required key, a wrong kind, an id that is no UUID
    // or a mood outside the six; null optionals read as absent, other keys
    // are ignored.
    static std::optional<DiaryEntry> fromJson(const QJsonObject& object);
};

} // namespace tarno::diary
