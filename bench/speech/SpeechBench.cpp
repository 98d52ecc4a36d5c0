// Prints how fast the speech front end and the pipeline around the model run.
#include "platform/Allocator.h"
#include "speech/FeatureMatrix.h"
#include "speech/ONNXRuntimeWrapper.h"
#include "speech/RecognitionPipeline.h"
#include "speech/SpeechFeatures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

using namespace tarno;
using namespace tarno::speech;

namespace {

// The samples are 16 kHz, so 10 seconds gives 160,000 of them. A 220 Hz tone with a peak of 0.2 is
// multiplied by an envelope that swings between 0 and 1 three times a second, and light noise is
// added. The fixed seed makes repeated runs of one build measure the same input.
std::vector<float> speechLikeAudio(double seconds)
{
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    const auto count = static_cast<std::size_t>(seconds * 16000);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        samples[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220 * t) *
                                        (0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3 * t))) +
                     noise(rng);
    }
    return samples;
}

// Writes signed 16-bit samples, low byte first, two bytes each. A sample of 0.5 scales to 16383.5,
// rounds to 16384 (0x4000) and is stored as 00 40.
QByteArray toPcm(const std::vector<float>& samples)
{
    QByteArray pcm(static_cast<qsizetype>(samples.size() * 2), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Clamping comes before scaling because a sum of tone and noise has no fixed bound; the
        // result then stays within -32767 to 32767 and fits int16_t.
        const auto v = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        pcm[static_cast<qsizetype>(2 * i)] = static_cast<char>(v & 0xff);
        pcm[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

// The clock covers the calling thread alone, so work handed to other threads does not show up in a
// difference of two readings.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Median time in milliseconds of `runs` calls: wall time, or the CPU time of
// this thread, which other work on the same core does not inflate.
double medianMs(int runs, const std::function<void()>& work, bool cpu = false)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        work();
        times.push_back(cpu ? threadCpuMs() - cpuStart : static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 15 runs this is index 7, the eighth smallest time; an even count takes the upper of the
    // two middle values. It needs at least one run.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    platform::tuneAllocator(); // as the program does
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: speech_bench FIXTURE_DIR\n");
        return 2;
    }
    const QString fixtures = QString::fromLocal8Bit(argv[1]);
    const QString cmvn = fixtures + QStringLiteral("/am.mvn");

    // Front end on one core: filter bank, stacking and normalisation; beside
    // it, measured the same way, the filter bank alone.
    const std::vector<float> minute = speechLikeAudio(60.0);
    int frames = 0;
    const double frontMs = medianMs(
        15,
        [&] {
            const Result<FeatureMatrix> features = computeSpeechFeatures(minute, cmvn);
            // Each run overwrites the count, so the printed figure is that of the last run, and -1
            // there means the features could not be computed.
            frames = features.ok() ? features.value().frames : -1;
        },
        true);
    const double fbankMs = medianMs(15, [&] { (void)computeKaldiFbank(minute); }, true);
    // A window of 400 samples advances by 160. For 960,000 samples this gives 1 + 5997.5 = 5998.5,
    // which the floor in the print below turns into 5998 whole windows.
    const double fbankFrames = 1 + (minute.size() - 400) / 160.0;
    std::printf("front end (filter bank + LFR + CMVN), 60 s of audio: %.1f ms of CPU, %.0fx real time, "
                "%.0f filter-bank frames/s, %d model frames; filter bank alone %.1f ms, %.0fx real time\n",
                frontMs, 60000.0 / frontMs, std::floor(fbankFrames) / (frontMs / 1000.0), frames, fbankMs,
                60000.0 / fbankMs);
    std::printf("real time: front end %.0f, filter bank alone %.0f\n", 60000.0 / frontMs, 60000.0 / fbankMs);

    // The pipeline around one model run, on 10 s of audio with a warm session.
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("models"));
    // The folder must exist before the copy, since QFile::copy does not create missing
    // directories.
    QDir().mkpath(models);
    QFile::copy(fixtures + QStringLiteral("/models/model.onnx"), models + QStringLiteral("/model.onnx"));
    RecognizerConfig config;
    config.resourceFolders = {fixtures};
    config.temporaryFolder = dir.path();
    RecognitionPipeline pipeline(config);
    const QByteArray pcm = toPcm(speechLikeAudio(10.0));
    // This first call stays outside the timing, so one-time costs do not enter the median. It is
    // also the one whose result is checked; the timed calls discard theirs.
    const Result<QString> warm =
        pipeline.transcribeSamples(pcm, 1, voice::TranscriptLanguage::en, 16000.0, models);
    if (!warm) {
        std::fprintf(stderr, "recognition failed: %s\n", qPrintable(warm.error().message));
        return 1;
    }
    // Wall time is used here, unlike for the front end, so that time spent on other threads counts
    // too.
    const double totalMs = medianMs(15, [&] {
        (void)pipeline.transcribeSamples(pcm, 1, voice::TranscriptLanguage::en, 16000.0, models);
    });

    // A second wrapper, apart from the pipeline, lets the model run be timed alone on features
    // made from the same PCM. It also gets one untimed run first.
    ONNXRuntimeWrapper wrapper(config.onnxRuntimeLibrary);
    (void)wrapper.loadModel(models + QStringLiteral("/model.onnx"));
    const FeatureMatrix features =
        pipeline.computeFeaturesFromPCM(pcm, 1, pipeline.locateCMVNFile(), 16000.0).value();
    (void)wrapper.run(features, voice::TranscriptLanguage::en);
    const double runMs = medianMs(15, [&] { (void)wrapper.run(features, voice::TranscriptLanguage::en); });
    // The two medians come from separate loops, so noise can put the model run above the total:
    // 12.00 against 12.05 would give -0.05, which is shown as 0.00.
    std::printf("pipeline, 10 s of audio (test model, warm session): %.2f ms in all, model run %.2f ms, "
                "outside the model run %.2f ms\n",
                totalMs, runMs, std::max(0.0, totalMs - runMs));
    return 0;
}
