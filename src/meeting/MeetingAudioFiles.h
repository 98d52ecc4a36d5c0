#pragma once

#include <QString>
#include <QUuid>

#include <memory>

class QFile;

namespace tarno::meeting {

// Where meeting audio goes: one private folder "meeting-audio" (0700) under
// the cache folder, since an hour of meeting is over 100 MB per file and
// the runtime folder lives in memory. Files are created exclusively, 0600.
class MeetingAudioFiles final
{
public:
    // Created on demand; empty when it cannot be made private.
    static QString folder();
    // "<UUID>.wav", upper case.
    static QString wavPath(const QUuid& id);
    // "system_audio_<UUID>.wav", upper case.
    static QString systemAudioPath(const QUuid& id);
    // Removes an earlier file of that name, then creates a new one that no
    // one else can open (0600); none with the reason in error.
    static std::unique_ptr<QFile> createExclusive(const QString& path, QString* error);
};

} // namespace tarno::meeting
