// A live transcription of many minutes of system audio, fed faster than
// real time through the capture service and the live-transcription view
// model to the stored record: the peak RSS, and the log lines per recorded
// minute. The recogniser answers at once: what is measured is the capture's
// keeping of its audio and the program's logging, not recognition.
#include "../ProcStatus.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarno;

namespace {

constexpr double kRate = 48000;
constexpr qsizetype kBlockFrames = 2400; // 0.05 s
// Audio handed over per turn of the event loop, and at most this many times
// real time: the capture's file takes its audio once a second of wall time.
constexpr int kBlocksPerTurn = 40;
constexpr double kSpeedUp = 120;

// A capture without a device. start() passes the block handler out through a pointer to a variable
// in main, where the feeder calls it, and stop() empties that variable. The pointer is not owned
// and must outlive the capture.
class BenchCapture final : public voice::AudioCapture
{
public:
    explicit BenchCapture(BlockHandler* handler) : m_handler(handler) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler) override
    {
        *m_handler = std::move(blocks);
        // Reports the start from within start() itself, once the handler is already in place.
        started(voice::AudioInputFormat{kRate, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    void stop() override { *m_handler = {}; }

private:
    BlockHandler* m_handler;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and so ends in the usage message.
    const double minutes = argc >= 2 ? QByteArray(argv[1]).toDouble() : 60;
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: live_transcription_bench MINUTES\n");
        return 2;
    }
    qint64 logLines = 0;
    // Counts the lines instead of printing them. It is set before the services are built, so what
    // they log while starting counts too.
    setLogSink([&logLines](const QString&) { ++logLines; });

    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(defaults, dir.path());
    meeting::LiveTranscriptionManager records(defaults);
    records.flush();
    // Declared before the audio service, so it is destroyed after it: the captures write to this
    // variable.
    voice::AudioCapture::BlockHandler blocks;
    meeting::SystemAudioCaptureService system([]() -> std::optional<QByteArray> { return QByteArray("BlackHole.monitor"); },
                                              {});
    meeting::LiveTranscriptionAudioService audio(system, [&blocks](const QByteArray&) {
        return std::make_unique<BenchCapture>(&blocks);
    });
    meeting::LiveTranscriptionServices s;
    s.audio = &audio;
    s.records = &records;
    s.preferences = &preferences;
    qint64 recognisedBytes = 0;
    // Answers from a zero timer, so done runs on a later turn of the event loop and not inside the
    // caller. If context is destroyed first, the call is dropped.
    s.recognizer = [&recognisedBytes](const QByteArray& pcm, int, voice::TranscriptLanguage, double, QObject* context,
                                      meeting::IncrementalTranscriptionManager::Done done) {
        recognisedBytes += pcm.size();
        QTimer::singleShot(0, context, [done] { done(Result<QString>(QStringLiteral("今天讨论发布计划"))); });
    };
    s.optimize = [](const QString& text, QObject* context, meeting::LiveTranscriptionServices::TextDone done) {
        QTimer::singleShot(0, context, [done, text] { done(Result<QString>(text)); });
    };
    // Every chat request fails, also on a later turn, so no network is needed.
    s.chat = [](const QString&, const QString&, QObject* context, meeting::LiveTranscriptionServices::TextDone done) {
        QTimer::singleShot(0, context, [done] { done(Result<QString>(Error{1, QStringLiteral("off")})); });
    };
    s.preventSleep = [](const QString&) {};
    s.allowSleep = [](const QString&) {};
    s.sleepWakeCallbacks = [](std::function<void()>, std::function<void()>) {};
    meeting::LiveTranscriptionViewModel model(s);

    // 4 s of a voice-like tone, then 1 s of quiet, over and over.
    const auto totalBlocks = qint64(minutes * 60 * kRate / double(kBlockFrames));
    std::vector<float> speech(kBlockFrames);
    const std::vector<float> quiet(kBlockFrames, 0.0f);
    // Blocks handed over so far. It only grows, and reaching totalBlocks, 72,000 for 60 minutes,
    // marks the end for the feeder and the state handler alike.
    qint64 fed = 0;
    QElapsedTimer wall;
    QTimer feeder;
    feeder.setInterval(1);
    QObject::connect(&feeder, &QTimer::timeout, &app, [&] {
        // Empty until the capture has started and again after it stops; calling an empty
        // std::function would throw.
        if (!blocks)
            return;
        // Blocks due by now at the highest speed: after 0.5 s of wall time, 0.5 * 120 * 48000 /
        // 2400 = 1200 blocks, a minute of audio. The check comes before a batch, so the feed can
        // run ahead by up to one batch of 40.
        const double allowed = double(wall.nsecsElapsed()) / 1e9 * kSpeedUp * kRate / double(kBlockFrames);
        if (double(fed) > allowed)
            return;
        for (int b = 0; b < kBlocksPerTurn && fed < totalBlocks; ++b, ++fed) {
            // A cycle is 100 blocks, or 5 s: blocks 0 to 79 carry the tone and 80 to 99 are quiet.
            const bool talking = fed % 100 < 80;
            if (talking)
                for (qsizetype i = 0; i < kBlockFrames; ++i)
                    speech[std::size_t(i)] =
                        0.3f * float(std::sin(2 * M_PI * 220 * double(fed * kBlockFrames + i) / kRate));
            // speech is overwritten for the next block, so the receiver has to take what it needs
            // before it returns.
            blocks((talking ? speech : quiet).data(), kBlockFrames);
        }
        if (fed < totalBlocks)
            return;
        // Stopped first, so no later tick can come back here and stop the transcription a second
        // time.
        feeder.stop();
        model.stopTranscription();
    });
    // Quits once all audio is fed and the model is neither transcribing nor finishing. Without the
    // test on fed, a state change before the transcription runs could end the program early. The
    // event loop keeps turning for 200 ms before the quit.
    QObject::connect(&model, &meeting::LiveTranscriptionViewModel::stateChanged, &app, [&] {
        if (fed >= totalBlocks && !model.isTranscribing() && !model.isFinishing())
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
    });
    // Runs once the event loop is turning. The wall clock starts before the feeder because the
    // pace is computed from it.
    QTimer::singleShot(0, &app, [&] {
        wall.start();
        model.startTranscription();
        feeder.start();
    });
    app.exec();

    // Includes the finishing after the last block and the 200 ms wait, so the printed speed is
    // somewhat below that of the feed alone.
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    std::printf("live transcription of %.0f min in %.1f s wall (%.0fx real time), %lld bytes recognised, %lld records\n",
                minutes, seconds, minutes * 60 / seconds, static_cast<long long>(recognisedBytes),
                static_cast<long long>(records.records().size()));
    // The peak covers the whole process since its start, not only the capture.
    std::printf("live transcription peak RSS (VmHWM): %.1f MB (target: at most 300 MB; 120 min within 1.2x of 60)\n",
                procStatusMiB("VmHWM"));
    // Divided by minutes of audio, not of wall time.
    std::printf("log lines per recorded minute: %.1f (%lld lines; the silence detector runs on the wall clock, "
                "so its pauses are fewer when fed faster than real time)\n",
                double(logLines) / minutes, static_cast<long long>(logLines));
    return 0;
}
