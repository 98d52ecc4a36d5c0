#include "meeting/LiveTranscriptionManager.h"

#include "meeting/InterruptedRecords.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>

namespace tarno::meeting {

QString LiveTranscriptionManager::storageKey()
{
    return QStringLiteral("liveTranscriptionRecords");
}

LiveTranscriptionManager::LiveTranscriptionManager(platform::DefaultsStore& defaults, Clock clock, QObject* parent)
    : RecordListManager(defaults, storageKey(), QStringLiteral("LiveTranscriptionManager"), std::move(clock), parent)
{
}

LiveTranscriptionManager& LiveTranscriptionManager::shared()
{
    static auto* instance = [] {
        auto* m = new LiveTranscriptionManager(platform::DefaultsStore::standard(), {}, QCoreApplication::instance());
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, m, [m] { m->flush(); });
        // A transcription the program was running when it died.
        InterruptedRecords::recoverLiveTranscriptions(*m, QDateTime::currentDateTime());
        return m;
    }();
    return *instance;
}

} // namespace tarno::meeting
