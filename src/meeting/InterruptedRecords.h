#pragma once

#include <QDateTime>
#include <QString>

namespace tarno::meeting {

class LiveTranscriptionManager;
class MeetingRecordManager;

// What a recording leaves behind when the program dies in the middle of it:
// a record still marked as recording, and its microphone WAV with the sizes
// of the header's last update. Run once the store has loaded (it waits for
// the load itself), for records made before `before`, so a recording of
// this process is never taken for one that died.
class InterruptedRecords final
{
public:
    // "录音意外中断（程序未正常退出），已保存中断前的内容"
    static QString meetingText();
    // "转录意外中断（程序未正常退出），已保存中断前的内容"
    static QString liveText();

    // Each meeting still marked recording is finished with what survives:
    // its text so far, its duration from the kept audio (whose header is
    // repaired; the file stays beside the record), else from its last
    // update, and the interruption noted. A "<UUID>.wav" in audioFolder
    // whose record is gone is removed; a system-audio file whose capture
    // died gets its header's sizes. An empty folder skips the files.
    static void recoverMeetings(MeetingRecordManager& records, const QString& audioFolder,
                                const QDateTime& before);
    // Each live transcription still marked transcribing is finished with the
    // text its segments left, ending at its last update.
    static void recoverLiveTranscriptions(LiveTranscriptionManager& records, const QDateTime& before);
};

} // namespace tarno::meeting
