#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::voice {

// One dictation that was inserted into another application.
struct VoiceInputHistoryItem
{
    QUuid id;
    QString text;        // exactly as inserted
    QDateTime timestamp; // when it was added
    double duration = 0; // seconds the shortcut was held
    // False when no paste keys went out: the text was left on the clipboard.
    bool pasted = true;

    friend bool operator==(const VoiceInputHistoryItem&, const VoiceInputHistoryItem&) = default;

    QJsonObject toJson() const;
    // The current form: all four keys, and "pasted": false for a text that
    // was not pasted (absent means pasted).
    static std::optional<VoiceInputHistoryItem> fromJson(const QJsonObject& object);
    // The older form without "duration": a new id and duration 0.
    static std::optional<VoiceInputHistoryItem> fromLegacyJson(const QJsonObject& object);
};

} // namespace tarno::voice
