#include "meeting/MeetingRecordManager.h"

#include "meeting/InterruptedRecords.h"
#include "meeting/MeetingAudioFiles.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>

namespace tarno::meeting {

QString MeetingRecordManager::storageKey()
{
    return QStringLiteral("meetingRecords");
}

MeetingRecordManager::MeetingRecordManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent)
    : RecordListManager(defaults, storageKey(), QStringLiteral("MeetingRecordManager"), std::move(clock), parent)
{
}

MeetingRecordManager& MeetingRecordManager::shared()
{
    static auto* instance = [] {
        auto* m = new MeetingRecordManager(platform::DefaultsStore::standard(), {}, QCoreApplication::instance());
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, m, [m] { m->flush(); });
        // A meeting the program was recording when it died.
        InterruptedRecords::recoverMeetings(*m, MeetingAudioFiles::folder(), QDateTime::currentDateTime());
        return m;
    }();
    return *instance;
}

} // namespace tarno::meeting
