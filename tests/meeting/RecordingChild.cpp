// The program's recording side in a process of its own, for tests that kill
// it in the middle of its work as a crash would:
//   meeting_recording_child meeting DEFAULTS   records a meeting from the default source
//   meeting_recording_child live DEFAULTS      transcribes the BlackHole sink
//   meeting_recording_child service DEFAULTS   starts the speaker-diarization service
// It prints one line per step ("recording", "text <characters>", "service
// <pid>") and runs until it is killed. The settings come from DEFAULTS.
#include "correction/CommonMistakeManager.h"
#include "meeting/DiarizationServiceManager.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace tarno;
using namespace tarno::meeting;

namespace {

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mode, defaults file, and for the service the port to run it on.
    if (argc != 3 && argc != 4)
        return 2;
    const QByteArray mode = argv[1];
    platform::DefaultsStore defaults(QString::fromLocal8Bit(argv[2]));
    preferences::UserPreferences preferences(defaults, QFileInfo(QString::fromLocal8Bit(argv[2])).path());

    if (mode == "service") {
        const quint16 port = argc == 4 ? quint16(QByteArray(argv[3]).toUInt()) : DiarizationServiceManager::defaultPort;
        DiarizationServiceManager manager(defaults, port);
        manager.startService(&app, [&manager](const Result<void>& result) {
            say(result.ok() ? "service " + QByteArray::number(manager.processId()) : "failed");
        });
        return app.exec();
    }
    if (mode == "meeting") {
        correction::CommonMistakeManager mistakes(defaults);
        MeetingRecordManager records(defaults);
        MeetingServices s;
        s.voice = &voice::VoiceInputService::shared();
        s.records = &records;
        s.preferences = &preferences;
        s.mistakes = &mistakes;
        MeetingRecordViewModel model(s);
        bool started = false;
        QString text;
        QObject::connect(&model, &MeetingRecordViewModel::stateChanged, &app, [&] {
            if (model.isRecording() && !started) {
                started = true;
                say("recording");
            }
            if (model.realtimeTranscript() != text) {
                text = model.realtimeTranscript();
                say("text " + QByteArray::number(text.size()));
            }
        });
        model.startRecording();
        return app.exec();
    }
    if (mode == "live") {
        LiveTranscriptionManager records(defaults);
        SystemAudioCaptureService system({}, {});
        LiveTranscriptionAudioService audio(system, {});
        LiveTranscriptionServices s;
        s.audio = &audio;
        s.records = &records;
        s.preferences = &preferences;
        LiveTranscriptionViewModel model(s);
        bool started = false;
        QString text;
        QObject::connect(&model, &LiveTranscriptionViewModel::stateChanged, &app, [&] {
            if (model.isTranscribing() && !started) {
                started = true;
                say("recording");
            }
            if (model.realtimeTranscript() != text) {
                text = model.realtimeTranscript();
                say("text " + QByteArray::number(text.size()));
            }
        });
        model.startTranscription();
        return app.exec();
    }
    return 2;
}
