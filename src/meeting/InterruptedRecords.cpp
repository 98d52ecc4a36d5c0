#include "meeting/InterruptedRecords.h"

#include "meeting/LiveTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/MeetingWavFile.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tarno::meeting {
namespace {

constexpr auto kInterruptedMeetingType = u"MeetingRecordManager";
constexpr auto kInterruptedLiveType = u"LiveTranscriptionManager";
// 16 kHz mono 16-bit.
constexpr double kMeetingAudioBytesPerSecond = 32000.0;

// Runs `work` once the store has its stored list.
template <class Store> void whenLoaded(Store& store, std::function<void()> work)
{
    if (store.isLoaded()) {
        work();
        return;
    }
    auto* once = new QObject(&store);
    QObject::connect(&store, &RecordListSignals::loaded, once, [once, work = std::move(work)] {
        once->deleteLater();
        work();
    });
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return std::max<double>(0, double(from.msecsTo(to)) / 1000.0);
}

void finishMeetings(MeetingRecordManager& store, const QString& folder, const QDateTime& before)
{
    const QDir dir(folder);
    QSet<QString> owned;
    const QList<MeetingRecord> records = store.records();
    for (const MeetingRecord& stored : records) {
        const QString id = stored.id.toString(QUuid::WithoutBraces).toUpper();
        const QString name = id + QStringLiteral(".wav");
        owned.insert(id);
        if (!stored.isRecording || stored.createdAt >= before)
            continue;
        MeetingRecord r = stored;
        r.duration = secondsBetween(r.startTime, r.updatedAt);
        if (!folder.isEmpty() && dir.exists(name)) {
            const QString path = dir.filePath(name);
            const Result<qint64> data = MeetingWavFile::repairHeader(path);
            if (!data.ok()) {
                logLine(u"⚠️", kInterruptedMeetingType,
                        QStringLiteral("无法修复中断录音的音频: ") + data.error().message);
            } else if (data.value() == 0) {
                QFile::remove(path);
            } else {
                r.duration = double(data.value()) / kMeetingAudioBytesPerSecond;
                logLine(u"🔧", kInterruptedMeetingType,
                        QStringLiteral("已修复中断录音的音频文件头，时长: ") +
                            QString::asprintf("%.1f", r.duration) + QStringLiteral("秒"));
            }
        }
        r.isRecording = false;
        r.endTime = r.startTime.addMSecs(qint64(r.duration * 1000));
        r.interruption = InterruptedRecords::meetingText();
        if (r.correctedText.isEmpty())
            r.correctedText = r.originalText;
        if (r.title == MeetingRecord::makeDefaultTitle(r.startTime))
            if (const std::optional<QString> title = MeetingRecordViewModel::titleFromText(r.originalText))
                r.title = *title;
        store.updateRecord(r);
        logLine(u"🧹", kInterruptedMeetingType, QStringLiteral("已结束上次意外中断的会议录音: ") + r.title);
    }
    if (folder.isEmpty())
        return;
    static const QRegularExpression ownName(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.wav$"));
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        // The user's system-audio files stay; one whose capture died still
        // has the empty sizes it was created with.
        if (name.startsWith(QStringLiteral("system_audio_"))) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly) && file.size() > MeetingWavFile::headerSize && file.seek(40) &&
                file.read(4) == QByteArray(4, '\0')) {
                file.close();
                if (MeetingWavFile::repairHeader(dir.filePath(name)).ok())
                    logLine(u"🔧", kInterruptedMeetingType,
                            QStringLiteral("已修复中断的系统音频文件头: ") + name);
            }
            continue;
        }
        // A live transcription's capture lives only as long as its run.
        if (name.startsWith(QStringLiteral("live_"))) {
            if (QFileInfo(dir.filePath(name)).lastModified() < before && QFile::remove(dir.filePath(name)))
                logLine(u"🧹", kInterruptedMeetingType, QStringLiteral("已删除中断的直播转录音频文件: ") + name);
            continue;
        }
        if (!ownName.match(name).hasMatch() || owned.contains(name.left(36).toUpper()))
            continue;
        QFile::remove(dir.filePath(name));
        logLine(u"🧹", kInterruptedMeetingType, QStringLiteral("已删除没有会议记录的音频文件: ") + name);
    }
}

void finishLiveTranscriptions(LiveTranscriptionManager& store, const QDateTime& before)
{
    const QList<LiveTranscriptionRecord> records = store.records();
    for (const LiveTranscriptionRecord& stored : records) {
        if (!stored.isTranscribing || stored.createdAt >= before)
            continue;
        LiveTranscriptionRecord r = stored;
        r.isTranscribing = false;
        r.isOptimizing = false;
        r.duration = secondsBetween(r.startTime, r.updatedAt);
        r.endTime = r.updatedAt;
        r.interruption = InterruptedRecords::liveText();
        store.updateRecord(r);
        logLine(u"🧹", kInterruptedLiveType, QStringLiteral("已结束上次意外中断的直播转录: ") + r.title);
    }
}

} // namespace

QString InterruptedRecords::meetingText()
{
    return QStringLiteral("录音意外中断（程序未正常退出），已保存中断前的内容");
}

QString InterruptedRecords::liveText()
{
    return QStringLiteral("转录意外中断（程序未正常退出），已保存中断前的内容");
}

void InterruptedRecords::recoverMeetings(MeetingRecordManager& records, const QString& audioFolder,
                                         const QDateTime& before)
{
    MeetingRecordManager* store = &records;
    whenLoaded(records, [store, audioFolder, before] { finishMeetings(*store, audioFolder, before); });
}

void InterruptedRecords::recoverLiveTranscriptions(LiveTranscriptionManager& records, const QDateTime& before)
{
    LiveTranscriptionManager* store = &records;
    whenLoaded(records, [store, before] { finishLiveTranscriptions(*store, before); });
}

} // namespace tarno::meeting
