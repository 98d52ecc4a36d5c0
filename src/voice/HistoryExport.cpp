/*
 * Turns history records into JSON bytes and writes them to a file, with the name and messages the
 * user sees. The steps are separate: encode() touches no file, and write() takes any bytes and
 * reports failure through its Result.
 */
#include "voice/HistoryExport.h"

#include "platform/RecordStore.h"

#include <QJsonArray>
#include <QSaveFile>

namespace tarno::voice {

QString HistoryExport::suggestedFileName(const QDateTime& localTime)
{
    return QStringLiteral("voice_input_history_") + localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".json");
}

QByteArray HistoryExport::encode(const QList<VoiceInputHistoryItem>& items)
{
    QJsonArray array;
    for (const VoiceInputHistoryItem& item : items)
        array.append(item.toJson());
    return platform::RecordArrayStorage::encodeArray(array);
}

Result<void> HistoryExport::write(const QString& path, const QByteArray& bytes)
{
    // Written beside the target and renamed over it, so a failed write
    // leaves an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{1, file.errorString()};
    // A short write counts as failure too. The reason is read before cancelWriting(), so
    // cancelling cannot affect it.
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return Error{2, why};
    }
    // The target changes only here; codes 1, 2 and 3 tell whether opening, writing or this step
    // failed.
    if (!file.commit())
        return Error{3, file.errorString()};
    return {};
}

QString HistoryExport::successMessage(const QString& path)
{
    return QStringLiteral("历史记录已导出到：") + path;
}

QString HistoryExport::failureMessage(const QString& systemDescription)
{
    return QStringLiteral("导出失败：") + systemDescription;
}

} // namespace tarno::voice
