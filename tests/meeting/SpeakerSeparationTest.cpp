// The built-in speaker separation on meetings of synthetic voices under the
// conditions real recordings meet, scored by the diarization error rate and
// the number of speakers found, with no counts given as the program sends it.
#include "SpokenMeetings.h"
#include "meeting/diarization/Diarizer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tarno;
using namespace tarno::meeting::diarization;

namespace {

// Voices far apart, then voices of one engine that sound alike.
const QList<test::SpokenVoice> kDistinct = {
    {QStringLiteral("en+m3"), 40}, {QStringLiteral("en+f3"), 70}, {QStringLiteral("en+m7"), 20},
    {QStringLiteral("en-us+f2"), 60, 160}, {QStringLiteral("en-gb+m1"), 55, 190}, {QStringLiteral("en+f5"), 85, 170},
};
const QList<test::SpokenVoice> kAlike = {
    {QStringLiteral("en-us+m1"), 48}, {QStringLiteral("en-us+m2"), 52},
    {QStringLiteral("en-us+m4"), 46}, {QStringLiteral("en-us+m6"), 50},
};

struct Shape
{
    int speakers;
    int rounds = 3;          // every speaker speaks once a round
    bool backChannels = false; // a short word after every other line
    bool overlaps = false;     // lines that start 0.3–1 s before the last ends
};

QList<test::SpokenLine> linesOf(const Shape& shape)
{
    QList<test::SpokenLine> lines;
    int sentence = 0;
    for (int round = 0; round < shape.rounds; ++round)
        for (int s = 0; s < shape.speakers; ++s) {
            // Not always the same order of speakers.
            const int speaker = (s * (round % 2 ? shape.speakers - 1 : 1) + round) % shape.speakers;
            double pause = 0.3 + 0.2 * ((sentence * 7) % 5);
            if (shape.overlaps && sentence % 5 == 4)
                pause = -(0.3 + 0.35 * ((sentence / 3) % 3));
            lines.append({speaker, sentence++, pause});
            if (shape.backChannels && sentence % 2 == 0)
                lines.append({(speaker + 1) % shape.speakers, -1, 0.3});
        }
    return lines;
}

struct Case
{
    const char* name;
    QList<test::SpokenVoice> voices;
    Shape shape;
    test::SpokenCondition condition;
    Diarizer::Bounds bounds = {}; // none given, as the program sends by default
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

QList<test::SpokenVoice> firstOf(const QList<test::SpokenVoice>& voices, int n)
{
    return voices.mid(0, n);
}

QList<test::SpokenVoice> withQuiet(QList<test::SpokenVoice> voices, int which)
{
    voices[which].gainDb = -12;
    return voices;
}

class SpeakerSeparation : public ::testing::TestWithParam<Case>
{
protected:
    static QTemporaryDir* voiceDir;
    static void SetUpTestSuite() { voiceDir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete voiceDir;
        voiceDir = nullptr;
    }
};
QTemporaryDir* SpeakerSeparation::voiceDir = nullptr;

TEST_P(SpeakerSeparation, FindsWhoSpokeWhenAndHowManySpoke)
{
    const Case& c = GetParam();
    const std::optional<test::SpokenMeeting> meeting =
        test::speakMeeting(c.voices, linesOf(c.shape), c.condition, voiceDir->path());
    ASSERT_TRUE(meeting) << "espeak-ng and sox make the meeting";
    const QString wav = voiceDir->filePath(QStringLiteral("%1.wav").arg(QString::fromLatin1(c.name)));
    ASSERT_TRUE(test::writeSpokenWav(*meeting, wav));

    QElapsedTimer timer;
    timer.start();
    const Result<Diarization> answer = Diarizer(nullptr).run(wav, c.bounds);
    ASSERT_TRUE(answer.ok()) << answer.error().message.toStdString();
    std::vector<test::HypothesisTurn> hypothesis;
    for (const SpeakerTurn& t : answer.value().turns)
        hypothesis.push_back({t.start, t.end, t.speaker});
    const test::ErrorRate rate = test::diarizationErrorRate(meeting->turns, hypothesis);
    std::cout << c.name << ": " << meeting->seconds() << " s, " << answer.value().speakerCount << " of "
              << meeting->speakers << " speakers, DER " << 100 * rate.der() << " % (missed "
              << 100 * rate.missed / rate.speech << ", false alarm " << 100 * rate.falseAlarm / rate.speech
              << ", confusion " << 100 * rate.confusion / rate.speech << "), " << timer.elapsed() << " ms\n";
    EXPECT_EQ(answer.value().speakerCount, meeting->speakers);
    EXPECT_LE(rate.der(), 0.05);
    // Everyone found holds a real share of the meeting, not a stray second.
    std::vector<double> spoken(static_cast<std::size_t>(answer.value().speakerCount), 0.0);
    for (const SpeakerTurn& t : answer.value().turns)
        spoken[static_cast<std::size_t>(t.speaker)] += t.end - t.start;
    for (const double seconds : spoken)
        EXPECT_GT(seconds, 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, SpeakerSeparation,
    ::testing::Values(
        Case{"two", firstOf(kDistinct, 2), {2, 4}, {}}, Case{"three", firstOf(kDistinct, 3), {3}, {}},
        Case{"five", firstOf(kDistinct, 5), {5}, {}}, Case{"six", firstOf(kDistinct, 6), {6}, {}},
        Case{"back_channels", firstOf(kDistinct, 3), {3, 3, true}, {}},
        Case{"overlaps", firstOf(kDistinct, 3), {3, 3, false, true}, {}},
        Case{"a_quiet_speaker", withQuiet(firstOf(kDistinct, 3), 1), {3}, {}},
        Case{"alike", kAlike, {4}, {}},
        Case{"alike_in_noise", kAlike, {4}, {.noiseSnrDb = 10}},
        Case{"pink_noise", firstOf(kDistinct, 3), {3}, {.noiseDbfs = -25}},
        Case{"noise_and_reverb", firstOf(kDistinct, 3), {3}, {.noiseDbfs = -25, .reverb = true}},
        Case{"telephone", firstOf(kDistinct, 3), {3}, {.telephone = true}},
        // A count given splits the voices that sound most alike.
        Case{"alike_counted", kAlike, {4}, {}, {4, 4}},
        Case{"alike_counted_in_noise", kAlike, {4}, {.noiseSnrDb = 10}, {4, 4}},
        Case{"telephone_counted", firstOf(kDistinct, 3), {3}, {.telephone = true}, {3, 3}},
        Case{"five_at_most_six", firstOf(kDistinct, 5), {5}, {}, {2, 6}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
