#pragma once

#include "platform/Result.h"
#include "voice/VoiceInputHistoryItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace tarno::voice {

// The history export: the stored form of every record in one JSON file.
class HistoryExport final
{
public:
    // "voice_input_history_<yyyyMMdd_HHmmss>.json" for a local time.
    static QString suggestedFileName(const QDateTime& localTime);
    // The compact JSON array of the records, as the history stores them.
    static QByteArray encode(const QList<VoiceInputHistoryItem>& items);
    // Replaces the file with bytes in one write. The error's message is the
    // system's description.
    static Result<void> write(const QString& path, const QByteArray& bytes);
    // The alert texts of an export.
    static QString successMessage(const QString& path);
    static QString failureMessage(const QString& systemDescription);
};

} // namespace tarno::voice
