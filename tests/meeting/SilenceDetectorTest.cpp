#include "meeting/SilenceDetector.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarno;
using namespace tarno::meeting;

namespace {

struct Feed
{
    double now = 0;
    SilenceDetector detector{[this] { return now; }};
    QList<double> reports;
    int speech = 0;
    Feed()
    {
        detector.setOnSilenceDetected([this](double d) { reports.append(d); });
        detector.setOnSpeechDetected([this] { ++speech; });
    }
};

TEST(SilenceDetector, ReportsInsideTheHalfOpenBandOnly)
{
    struct Case
    {
        QList<double> times; // of the silent updates, from the silence's start
        int calls;
    };
    QList<double> every50ms;
    QList<double> every300ms;
    for (int i = 0; i < 60; ++i)
        every50ms.append(i * 0.05);
    for (int i = 0; i < 10; ++i)
        every300ms.append(i * 0.3);
    const Case cases[] = {{every50ms, 4}, {every300ms, 1}, {{0, 1.45, 1.75, 2.5}, 0}};
    for (const Case& c : cases) {
        test::LogCapture logs;
        Feed run;
        for (double t : c.times) {
            run.now = t;
            run.detector.processAudioLevel(0.005f);
        }
        EXPECT_EQ(run.reports.size(), c.calls) << c.times.size();
        // One line per pause, however many levels fall inside the band.
        EXPECT_EQ(logs.matching({QStringLiteral("检测到有效静音段")}).size(), std::min(c.calls, 1)) << c.times.size();
        for (double d : run.reports) {
            EXPECT_GE(d, 1.5);
            EXPECT_LT(d, 1.7);
        }
        EXPECT_NEAR(run.detector.currentSilenceDuration(), c.times.last(), 1e-9);
    }
}

TEST(SilenceDetector, RelativeDropAndItsEqualities)
{
    test::LogCapture logs;
    Feed run;
    run.detector.processAudioLevel(0.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(run.detector.processAudioLevel(0.05f).first) << i;
    EXPECT_TRUE(run.detector.processAudioLevel(0.05f).first); // average 0.14 < 0.15
    EXPECT_TRUE(logs.lines().isEmpty()) << "a silence is logged once it is a pause";
    run.now = 1.5;
    run.detector.processAudioLevel(0.05f);
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "🔇 [SilenceDetector] 检测到有效静音段,持续时长: 1.50秒 (相对下降), 当前电平=0.1400, 峰值=0.5000")))
        << logs.lines().join(QLatin1Char('\n')).toStdString();

    struct Case
    {
        float threshold;
        float level;
        bool silent;
    };
    // Average equal to the threshold: not silent; a peak of exactly twice it
    // does not arm the relative rule.
    const Case cases[] = {{0.25f, 0.25f, false}, {0.125f, 0.25f, false}, {0.25f, 0.125f, true}};
    for (const Case& c : cases) {
        Feed r;
        r.detector.silenceThreshold = c.threshold;
        r.detector.relativeThreshold = 1.0f;
        EXPECT_EQ(r.detector.processAudioLevel(c.level).first, c.silent) << c.threshold << " " << c.level;
    }
    // Average equal to peak × relative: not silent.
    Feed equal;
    equal.detector.relativeThreshold = 0.5f;
    equal.detector.processAudioLevel(1.0f);
    EXPECT_FALSE(equal.detector.processAudioLevel(0.0f).first); // (1 + 0) / 2 = 0.5 = 1 × 0.5
}

TEST(SilenceDetector, SpeechResumptionClearsThePeakOnce)
{
    test::LogCapture logs;
    Feed run;
    run.detector.minimumSilenceDuration = 0;
    run.detector.processAudioLevel(0.001f);
    EXPECT_EQ(run.reports, QList<double>{0.0});
    EXPECT_FALSE(logs.matching({QStringLiteral("🔇 [SilenceDetector] 检测到有效静音段,持续时长: 0.00秒 (绝对阈值)")}).isEmpty());
    run.detector.reset();
    run.detector.processAudioLevel(0.001f);
    run.detector.processAudioLevel(1.0f); // average 0.5005: speech
    EXPECT_EQ(run.speech, 1);
    EXPECT_EQ(run.detector.speechPeakLevel(), 0.0f);
    EXPECT_FALSE(run.detector.isSilent());
    logs.clear();
    run.detector.processAudioLevel(1.0f);
    EXPECT_EQ(run.speech, 1);
    EXPECT_TRUE(logs.lines().isEmpty());

    Feed window;
    for (int i = 0; i < 11; ++i)
        window.detector.processAudioLevel(float(i));
    EXPECT_EQ(window.detector.audioLevelHistory().size(), 10);
    EXPECT_EQ(window.detector.audioLevelHistory().first(), 1.0f);
}

// An hour of talk whose level flickers around the threshold and pauses
// every few seconds: the log gets a few lines a minute, and a pause left
// out is counted in the next line.
TEST(SilenceDetector, TheLogFollowsPausesAtAFewLinesAMinute)
{
    test::LogCapture logs;
    Feed run;
    run.detector.minimumSilenceDuration = 0.8;
    const double minutes = 10;
    // 0.1 s levels: 2 s of speech, a 0.9 s dip (silent, but too short for a
    // pause), 2 s of speech, then a 2.5 s pause.
    for (int step = 0; step < int(minutes * 600); ++step) {
        run.now = step * 0.1;
        const int inCycle = step % 74;
        const bool quiet = (inCycle >= 20 && inCycle < 29) || inCycle >= 49;
        run.detector.processAudioLevel(quiet ? 0.001f : 0.4f);
    }
    EXPECT_GE(run.reports.size(), int(minutes * 7)) << "every pause still reaches the recorder";
    const QStringList lines = logs.lines();
    EXPECT_LE(double(lines.size()) / minutes, 6.0) << lines.join(u'\n').toStdString();
    EXPECT_GE(lines.size(), 2 * int(minutes)) << "still a pause and its end now and then";
    EXPECT_FALSE(logs.matching({QStringLiteral("此前另有 ")}).isEmpty()) << lines.join(u'\n').toStdString();
}

} // namespace
