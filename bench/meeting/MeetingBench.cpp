// Prints how an hour-long meeting fares through segmentation, conversion and
// incremental recognition, and how long one save of 1000 hour-long records
// takes; how long the recorder's conversion of it takes beside ffmpeg's;
// and how it fares through the recorder and the meeting view model.
#include "../ProcStatus.h"
#include "HourLongRecord.h"
#include "correction/CommonMistakeManager.h"
#include "meeting/DiarizationServiceManager.h"
#include "meeting/IncrementalTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/MeetingWavFile.h"
#include "meeting/SpeakerDiarizationService.h"
#include "meeting/SilenceDetector.h"
#include "platform/Allocator.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"
#include "speech/SpeechRecognizer.h"
#include "voice/RecordingBuffer.h"
#include "voice/VoiceInputService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace tarno;

namespace {

constexpr double kRate = 48000;
// The capture's block: 0.05 s.
constexpr qsizetype kBlockFrames = 2400;

double peakResidentMB() { return procStatusMiB("VmHWM"); }

// The data chunk of a 16-bit mono WAV file, found by walking its chunks.
std::optional<std::pair<qint64, qint64>> dataChunk(QFile& file)
{
    file.seek(12);
    while (true) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return std::nullopt;
        const auto size = qint64(qFromLittleEndian<quint32>(head.constData() + 4));
        if (head.startsWith("data"))
            return std::make_pair(file.pos(), size);
        file.seek(file.pos() + size + (size & 1));
    }
}

// Hands the meeting's blocks to the recorder as fast as it takes them.
class BenchCapture final : public voice::AudioCapture
{
public:
    BenchCapture(BlockHandler* handler, int channels) : m_handler(handler), m_channels(channels) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler) override
    {
        *m_handler = std::move(blocks);
        started(voice::AudioInputFormat{kRate, m_channels, QStringLiteral("48000 Hz, %1 channels").arg(m_channels)});
    }
    void stop() override { *m_handler = {}; }

private:
    BlockHandler* m_handler;
    int m_channels;
};

// A recogniser over the generated test model, with its own settings in a
// private folder.
struct GeneratedModelRecognizer
{
    explicit GeneratedModelRecognizer(const QString& fixtures)
        : defaults(dir.filePath(QStringLiteral("defaults.json"))),
          preferences(defaults, dir.path()),
          downloader(preferences, speech::ModelDownloader::Options{modelsFolder(dir, fixtures)}),
          recognizer(downloader, recognizerConfig(dir, fixtures))
    {
    }

    static QString modelsFolder(const QTemporaryDir& dir, const QString& fixtures)
    {
        const QString models = dir.filePath(QStringLiteral("models"));
        QDir().mkpath(models);
        QFile::copy(fixtures + QStringLiteral("/models/model.onnx"), models + QStringLiteral("/model.onnx"));
        return models;
    }
    static speech::RecognizerConfig recognizerConfig(const QTemporaryDir& dir, const QString& fixtures)
    {
        speech::RecognizerConfig config;
        config.resourceFolders = {fixtures};
        config.temporaryFolder = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(config.temporaryFolder);
        return config;
    }

    QTemporaryDir dir;
    platform::DefaultsStore defaults;
    preferences::UserPreferences preferences;
    speech::ModelDownloader downloader;
    speech::SpeechRecognizer recognizer;
};

// A recording through the real recorder and the meeting view model: the
// blocks of a 48 kHz stereo device (the capture hands on the first channel)
// go in as fast as the recorder takes them, with silence detection, cuts
// and recognition while it runs, then the stop with AI off and speaker
// separation on (through the fake service) or off; the time from stop to
// the saved record and the peak RSS of the whole process.
int recorderPathBench(QCoreApplication& app, const QString& fixtures, const QString& meetingPath, bool separation)
{
    QFile input(meetingPath);
    const auto chunk = input.open(QIODevice::ReadOnly) ? dataChunk(input) : std::nullopt;
    if (!chunk) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(meetingPath));
        return 1;
    }
    input.seek(chunk->first);
    GeneratedModelRecognizer setup(fixtures);
    QTemporaryDir& dir = setup.dir;
    platform::DefaultsStore& defaults = setup.defaults;
    preferences::UserPreferences& preferences = setup.preferences;
    speech::SpeechRecognizer& recognizer = setup.recognizer;
    preferences.setEnableSpeakerDiarization(separation);
    preferences.setEnableAIOptimization(false);
    preferences.setEnableMeetingSummaryAI(false);

    // The fake diarization service, started by the manager as the real one is.
    const QString requests = dir.filePath(QStringLiteral("requests"));
    QDir().mkpath(requests);
    const QString serviceConfig = dir.filePath(QStringLiteral("config.json"));
    {
        QFile f(serviceConfig);
        if (f.open(QIODevice::WriteOnly))
            f.write("{}");
    }
    qputenv("FAKE_DIARIZATION_CONFIG", serviceConfig.toUtf8());
    qputenv("FAKE_DIARIZATION_LOG", requests.toUtf8());
    const QString script = dir.filePath(QStringLiteral("start.sh"));
    {
        QFile f(script);
        if (f.open(QIODevice::WriteOnly))
            f.write("exec /usr/bin/python3 " TARNO_SOURCE_DIR "/tests/meeting/fake_diarization_service.py\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    defaults.setString(meeting::DiarizationServiceManager::scriptPathKey(), script);
    meeting::DiarizationServiceManager manager(defaults);
    meeting::SpeakerDiarizationService diarization(manager);

    voice::AudioCapture::BlockHandler blocks;
    voice::VoiceInputService voice([&blocks] { return std::make_unique<BenchCapture>(&blocks, 2); },
                                   [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    meeting::MeetingRecordManager records(defaults);
    records.flush();
    correction::CommonMistakeManager mistakes(defaults);
    meeting::MeetingServices s;
    s.voice = &voice;
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    s.recognizer = [&recognizer](const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                                 double rate, QObject* context, meeting::IncrementalTranscriptionManager::Done done) {
        recognizer.transcribeSamples(pcm, channels, language, rate, context, std::move(done));
    };
    s.wavPath = [&dir](const QUuid& id) { return dir.filePath(id.toString(QUuid::WithoutBraces) + QStringLiteral(".wav")); };
    s.diarize = [&diarization](const QString& file, std::optional<qint64> min, std::optional<qint64> max,
                               QObject* context, std::function<void(const Result<QList<meeting::SpeakerSegment>>&)> done) {
        diarization.performDiarization(file, min, max, context, std::move(done));
    };
    meeting::MeetingRecordViewModel model(s);

    QElapsedTimer stopTimer;
    double stopSeconds = -1;
    bool fed = false;
    bool stopped = false;
    QObject::connect(&model, &meeting::MeetingRecordViewModel::stateChanged, &app, [&] {
        if (model.isRecording() && blocks && !fed) {
            fed = true;
            // Ten seconds of blocks per turn of the event loop, so the
            // recorder's queued deliveries drain as they would live.
            auto* feed = new QTimer(&app);
            QObject::connect(feed, &QTimer::timeout, &app, [&, feed] {
                // A live meeting's segments come no faster than the model
                // takes them: the feed waits while two are still being
                // recognised, so what piles up is the recorder's, not a
                // queue no real meeting builds.
                int recognising = 0;
                for (const meeting::TranscriptionSegment& segment : model.incrementalTranscription().segments())
                    recognising += segment.isTranscribing ? 1 : 0;
                if (recognising >= 2)
                    return;
                std::vector<float> floats(kBlockFrames);
                for (int n = 0; n < 200; ++n) {
                    const QByteArray pcm = input.read(kBlockFrames * 2);
                    if (pcm.size() < 2) {
                        feed->stop();
                        stopTimer.start();
                        model.stopRecording();
                        stopped = true;
                        return;
                    }
                    const qsizetype frames = pcm.size() / 2;
                    for (qsizetype i = 0; i < frames; ++i)
                        floats[std::size_t(i)] = float(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)) / 32768.0f;
                    blocks(floats.data(), frames);
                }
            });
            feed->start(0);
        }
        if (stopped && !model.isProcessing() && stopSeconds < 0) {
            stopSeconds = double(stopTimer.nsecsElapsed()) / 1e9;
            app.quit();
        }
    });
    QTimer::singleShot(0, &model, &meeting::MeetingRecordViewModel::startRecording);
    app.exec();
    const std::optional<meeting::MeetingRecord> saved =
        records.records().isEmpty() ? std::nullopt : std::optional(records.records().first());
    std::printf("recorder path of %.1f min, 48 kHz stereo through the recorder and the meeting view model (AI off, "
                "diarization %s): %.2f s from stop to the saved record; %lld speaker turns, %lld characters\n",
                double(chunk->second / 2) / kRate / 60, separation ? "on" : "off", stopSeconds,
                saved ? static_cast<long long>(saved->speakerSegments.size()) : -1LL,
                saved ? static_cast<long long>(saved->correctedText.size()) : -1LL);
    std::printf("recorder path peak RSS (VmHWM), diarization %s: %.1f MB (target: at most 300 MB; 120 min within "
                "1.2x of 60)\n",
                separation ? "on" : "off", peakResidentMB());
    return saved && !saved->isRecording ? 0 : 1;
}

// Reads the whole file, so each conversion below starts with it in the page cache.
void readThrough(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

// The recorder's conversion of an hour: the capture's blocks, first-channel
// floats, go through one RecordingBuffer as VoiceInputService hands them on;
// once a second the converted audio is taken and appended to the meeting's
// WAV file, as the meeting recorder does, and every 30 s a segment is taken
// for recognition. Seconds from opening the input to the closed WAV.
double recorderConversionSeconds(const QString& meetingPath, const QString& wavPath, qint64* outputBytes)
{
    QElapsedTimer timer;
    timer.start();
    QFile input(meetingPath);
    const auto chunk = input.open(QIODevice::ReadOnly) ? dataChunk(input) : std::nullopt;
    if (!chunk)
        return -1;
    input.seek(chunk->first);
    voice::RecordingBuffer buffer;
    if (!buffer.setFormat(voice::AudioInputFormat{kRate, 1, QStringLiteral("48000 Hz, 1 channel")}))
        return -1;
    meeting::MeetingWavFile wav;
    wav.initialize(wavPath);
    std::vector<float> floats(kBlockFrames);
    qint64 left = chunk->second;
    for (int block = 1; left >= 2; ++block) {
        const QByteArray pcm = input.read(std::min<qint64>(left, kBlockFrames * 2));
        if (pcm.size() < 2)
            break;
        left -= pcm.size();
        const qsizetype frames = pcm.size() / 2;
        for (qsizetype i = 0; i < frames; ++i)
            floats[std::size_t(i)] = float(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)) / 32768.0f;
        buffer.append(floats.data(), frames);
        if (block % 20 == 0)
            wav.append(buffer.takeRecorded().pcm);
        if (block % 600 == 0)
            (void)buffer.takeSegment();
    }
    buffer.finish();
    wav.append(buffer.takeRecorded().pcm);
    *outputBytes = wav.dataSize();
    wav.close();
    return double(timer.nsecsElapsed()) / 1e9;
}

// ffmpeg's conversion of the same file to the same 16 kHz mono 16-bit WAV:
// the time it reports for the conversion itself (-benchmark's rtime, which
// leaves out its start-up), or -1 when it fails.
double ffmpegConversionSeconds(const QString& meetingPath, const QString& wavPath)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                  QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-benchmark"),
                  QStringLiteral("-y"), QStringLiteral("-i"), meetingPath, QStringLiteral("-ar"), QStringLiteral("16000"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                  wavPath});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return -1;
    const QByteArray out = ffmpeg.readAllStandardOutput() + ffmpeg.readAllStandardError();
    const qsizetype at = out.lastIndexOf("rtime=");
    if (at < 0)
        return -1;
    bool ok = false;
    const double seconds = out.mid(at + 6).split('s').value(0).toDouble(&ok);
    return ok ? seconds : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The recorder's conversion of the meeting against ffmpeg's of the same
// file, alternating, each after a read that puts the file in the page cache.
int conversionBench(const QString& meetingPath)
{
    QTemporaryDir dir;
    std::vector<double> ours;
    std::vector<double> theirs;
    qint64 oursBytes = 0;
    for (int round = 0; round < 5; ++round) {
        readThrough(meetingPath);
        ours.push_back(recorderConversionSeconds(meetingPath, dir.filePath(QStringLiteral("recorder.wav")), &oursBytes));
        readThrough(meetingPath);
        theirs.push_back(ffmpegConversionSeconds(meetingPath, dir.filePath(QStringLiteral("ffmpeg.wav"))));
        if (ours.back() < 0 || theirs.back() < 0) {
            std::fprintf(stderr, "conversion failed (recorder %.2f s, ffmpeg %.2f s)\n", ours.back(), theirs.back());
            return 1;
        }
    }
    const double oursSeconds = median(ours);
    const double theirSeconds = median(theirs);
    const qint64 theirBytes = QFileInfo(dir.filePath(QStringLiteral("ffmpeg.wav"))).size() - 44;
    std::printf("conversion of the meeting to 16 kHz mono WAV, median of 5: recorder's path %.3f s (%lld bytes), "
                "ffmpeg %.3f s (%lld bytes); ratio %.2f (target: at most 1.2)\n",
                oursSeconds, static_cast<long long>(oursBytes), theirSeconds, static_cast<long long>(theirBytes),
                oursSeconds / theirSeconds);
    std::printf("conversion seconds: recorder %.3f, ffmpeg %.3f\n", oursSeconds, theirSeconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Every mode runs with the allocator settings the program starts with.
    platform::tuneAllocator();
    QCoreApplication app(argc, argv);
    if (argc >= 3 && QByteArrayView(argv[1]) == "--conversion") {
        setLogSink([](const QString&) {});
        return conversionBench(QString::fromLocal8Bit(argv[2]));
    }
    if (argc >= 4 && QByteArrayView(argv[1]) == "--recorder-path") {
        setLogSink([](const QString&) {});
        const bool separation = !(argc >= 5 && QByteArrayView(argv[4]) == "--separation-off");
        return recorderPathBench(app, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), separation);
    }
    // The pipeline's log lines would drown the numbers.
    setLogSink([](const QString&) {});
    if (argc < 3) {
        std::fprintf(stderr, "usage: meeting_bench FIXTURE_DIR MEETING.wav\n");
        return 2;
    }
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    const QString meetingPath = QString::fromLocal8Bit(argv[2]);
    QFile input(meetingPath);
    const auto chunk = input.open(QIODevice::ReadOnly) ? dataChunk(input) : std::nullopt;
    if (!chunk) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    input.seek(chunk->first);
    const qint64 totalFrames = chunk->second / 2;
    const double audioSeconds = double(totalFrames) / kRate;

    GeneratedModelRecognizer setup(fixtures);
    platform::DefaultsStore& defaults = setup.defaults;
    speech::SpeechRecognizer& recognizer = setup.recognizer;

    meeting::IncrementalTranscriptionManager manager(
        [&recognizer](const QByteArray& pcm, int channels, voice::TranscriptLanguage language, double rate,
                      QObject* context, meeting::IncrementalTranscriptionManager::Done done) {
            recognizer.transcribeSamples(pcm, channels, language, rate, context, std::move(done));
        });
    double audioNow = 0;
    meeting::SilenceDetector detector([&audioNow] { return audioNow; });

    // Converted on arrival through one buffer, as the recorder does.
    voice::RecordingBuffer buffer;
    if (!buffer.setFormat(voice::AudioInputFormat{kRate, 1, QStringLiteral("48000 Hz, 1 channel")})) {
        std::fprintf(stderr, "no converter for 48 kHz\n");
        return 1;
    }
    double segmentStart = 0;
    int cuts = 0;
    auto cut = [&] {
        const voice::RecordedPcm segment = buffer.takeSegment();
        if (segment.pcm.isEmpty())
            return;
        manager.addSegment(segment.pcm, 16000, 1, segmentStart, audioNow, voice::TranscriptLanguage::zh);
        segmentStart = audioNow;
        ++cuts;
    };
    detector.setOnSilenceDetected([&](double) {
        // Shorter pieces stay for the next segment.
        if (audioNow - segmentStart >= meeting::IncrementalTranscriptionManager::minimumSegmentDuration)
            cut();
    });

    QElapsedTimer wall;
    wall.start();
    std::vector<float> floats(kBlockFrames);
    QTimer feeder;
    feeder.setInterval(0);
    double stopToText = 0;
    QObject::connect(&feeder, &QTimer::timeout, &app, [&] {
        // One second of audio per turn of the event loop, so results come in as it runs.
        for (int b = 0; b < 20; ++b) {
            const QByteArray bytes = input.read(kBlockFrames * 2);
            const qsizetype frames = bytes.size() / 2;
            if (frames == 0) {
                feeder.stop();
                QElapsedTimer stop;
                stop.start();
                buffer.finish();
                (void)buffer.takeRecorded();
                cut();
                manager.finish([&, stop] {
                    stopToText = double(stop.nsecsElapsed()) / 1e9;
                    const QString text = manager.getFullTranscript();
                    std::printf("audio: %.1f min, %d cuts, %d segments, %lld characters of text\n", audioSeconds / 60,
                                cuts, int(manager.segments().size()), static_cast<long long>(text.size()));
                    app.quit();
                });
                return;
            }
            double sum = 0;
            for (qsizetype i = 0; i < frames; ++i) {
                floats[std::size_t(i)] = float(qFromLittleEndian<qint16>(bytes.constData() + 2 * i)) / 32768.0f;
                sum += double(floats[std::size_t(i)]) * floats[std::size_t(i)];
            }
            buffer.append(floats.data(), frames);
            // The meeting's WAV takes the converted audio once a second.
            if (b == 19)
                (void)buffer.takeRecorded();
            audioNow += double(frames) / kRate;
            detector.processAudioLevel(float(std::sqrt(sum / double(frames))));
        }
    });
    feeder.start();
    app.exec();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    std::printf("wall: %.1f s, real-time factor %.4f (wall / audio), %.0fx real time\n", wallSeconds,
                wallSeconds / audioSeconds, audioSeconds / wallSeconds);
    std::printf("stop to joined text: %.3f s\n", stopToText);
    const double rawMB = audioSeconds * kRate * sizeof(float) / (1024.0 * 1024.0);
    std::printf("peak RSS (VmHWM): %.1f MB; the raw 48 kHz float capture of this recording is %.1f MB (target: at most 300 MB)\n",
                peakResidentMB(), rawMB);

    {
        meeting::MeetingRecordManager records(defaults);
        records.flush();
        records.setRecords(fullStoreOfHourLongRecords());
        records.scheduleSave();
        QElapsedTimer save;
        save.start();
        records.flush();
        std::printf("one save of 1000 hour-long meeting records: %.3f s\n", double(save.nsecsElapsed()) / 1e9);
    }
    return 0;
}
