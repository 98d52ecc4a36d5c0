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

namespace tarno::test {
// GoogleTest finds this through argument-dependent lookup, so it must stay in SpokenCase's own
// namespace; without it a failing case would be printed as raw bytes.
void PrintTo(const SpokenCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace tarno::test

namespace {

class SpeakerSeparation : public ::testing::TestWithParam<test::SpokenCase>
{
protected:
    // One folder serves the whole suite: speakMeeting reuses a clip it finds there, so a voice and
    // sentence shared by several cases is synthesized once.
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
    const test::SpokenCase& c = GetParam();
    const std::optional<test::SpokenMeeting> meeting =
        test::speakMeeting(c.voices, test::spokenLines(c.shape), c.condition, voiceDir->path());
    ASSERT_TRUE(meeting) << "espeak-ng and sox make the meeting";
    const QString wav = voiceDir->filePath(QStringLiteral("%1.wav").arg(QString::fromLatin1(c.name)));
    ASSERT_TRUE(test::writeSpokenWav(*meeting, wav));

    QElapsedTimer timer;
    timer.start();
    // A case that keeps the default bounds of 1 to 8 leaves the number of speakers to the
    // diarizer.
    const Result<Diarization> answer = Diarizer(nullptr).run(wav, {c.minSpeakers, c.maxSpeakers});
    ASSERT_TRUE(answer.ok()) << answer.error().message.toStdString();
    // Labels are copied as they are, since the scoring looks for the best matching of labels to
    // speakers itself.
    std::vector<test::HypothesisTurn> hypothesis;
    for (const SpeakerTurn& t : answer.value().turns)
        hypothesis.push_back({t.start, t.end, t.speaker});
    const test::ErrorRate rate = test::diarizationErrorRate(meeting->turns, hypothesis);
    std::cout << c.name << ": " << meeting->seconds() << " s, " << answer.value().speakerCount << " of "
              << meeting->speakers << " speakers, DER " << 100 * rate.der() << " % (missed "
              << 100 * rate.missed / rate.speech << ", false alarm " << 100 * rate.falseAlarm / rate.speech
              << ", confusion " << 100 * rate.confusion / rate.speech << "), " << timer.elapsed() << " ms\n";
    EXPECT_EQ(answer.value().speakerCount, meeting->speakers);
    // The right count can still hide turns given to the wrong voice, which the error rate shows.
    EXPECT_LE(rate.der(), c.derLimit);
    // Everyone found holds a real share of the meeting, not a stray second.
    std::vector<double> spoken(static_cast<std::size_t>(answer.value().speakerCount), 0.0);
    // Labels serve as indices here, so they must run from 0 to speakerCount − 1.
    for (const SpeakerTurn& t : answer.value().turns)
        spoken[static_cast<std::size_t>(t.speaker)] += t.end - t.start;
    for (const double seconds : spoken)
        EXPECT_GT(seconds, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Meetings, SpeakerSeparation, ::testing::ValuesIn(test::spokenCases()),
                         [](const ::testing::TestParamInfo<test::SpokenCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so the case names keep to that; the same name also names the WAV
                             // file.
                             return std::string(info.param.name);
                         });

} // namespace
