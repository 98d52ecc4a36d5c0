// The speaker separation's quality beside its time: every spoken condition
// through the built-in method in this process, and for run.sh the long
// meeting of four voices with who spoke when, and the score of the
// service's answer for it.
//
//   diarization_bench conditions WORKDIR
//   diarization_bench meeting MINUTES OUT.wav OUT.turns WORKDIR
//   diarization_bench score OUT.turns ANSWER.json
#include "../Verdict.h"
#include "SpokenMeetings.h"
#include "meeting/diarization/Diarizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cmath>
#include <cstdio>

using namespace tarno;

namespace {

// Takes a share, not a percentage: 0.125 becomes "12.5 %".
QString percent(double share)
{
    return QString::number(100 * share, 'f', 1) + QStringLiteral(" %");
}

// Returns 0 when every case met its target and 2 when at least one missed it. A meeting that could
// not be made, or a run that failed, returns 1 at once and leaves the remaining cases out.
int conditions(const QString& dir)
{
    bool all = true;
    for (const test::SpokenCase& c : test::spokenCases()) {
        const std::optional<test::SpokenMeeting> meeting =
            test::speakMeeting(c.voices, test::spokenLines(c.shape), c.condition, dir);
        const QString wav = dir + QStringLiteral("/%1.wav").arg(QString::fromLatin1(c.name));
        if (!meeting || !test::writeSpokenWav(*meeting, wav)) {
            std::fprintf(stderr, "diarization bench: espeak-ng or sox could not make the meeting %s\n", c.name);
            return 1;
        }
        // Started after the WAV file is written, so the seconds cover the separation and not the
        // speech synthesis.
        QElapsedTimer timer;
        timer.start();
        const Result<meeting::diarization::Diarization> answer =
            meeting::diarization::Diarizer(nullptr).run(wav, {c.minSpeakers, c.maxSpeakers});
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!answer) {
            std::fprintf(stderr, "diarization bench: %s: %s\n", c.name, qPrintable(answer.error().message));
            return 1;
        }
        // The scorer has its own turn type, so the answer's turns are copied over with their
        // speaker numbers as they are.
        std::vector<test::HypothesisTurn> hypothesis;
        for (const meeting::diarization::SpeakerTurn& t : answer.value().turns)
            hypothesis.push_back({t.start, t.end, t.speaker});
        const test::ErrorRate rate = test::diarizationErrorRate(meeting->turns, hypothesis);
        // Both conditions have to hold: a low error rate with one speaker too many still misses
        // the target. A rate exactly at the limit meets it.
        const bool countRight = answer.value().speakerCount == meeting->speakers;
        const bool met = countRight && rate.der() <= c.derLimit;
        // A miss is remembered but does not end the loop, so the later cases still get their
        // verdict lines.
        all = all && met;
        // Bounds of 1 and 8 are reported as no counts given; 2 and 4 would read "counts 2–4
        // given".
        const QString bounds = c.minSpeakers == 1 && c.maxSpeakers == 8
                                   ? QStringLiteral("no counts given")
                                   : QStringLiteral("counts %1–%2 given").arg(c.minSpeakers).arg(c.maxSpeakers);
        // The three kinds of error are shown as shares of the speech time, not of the meeting's
        // length: 3 s missed in 60 s of speech reads "5.0 %".
        bench::benchVerdict(
            QStringLiteral("speaker separation of %1 (%2): DER <= %3 and the count right")
                .arg(QString::fromLatin1(c.name), bounds, percent(c.derLimit)),
            QStringLiteral("DER %1, %2 of %3 speakers, in %4 s")
                .arg(percent(rate.der()))
                .arg(answer.value().speakerCount)
                .arg(meeting->speakers)
                .arg(seconds, 0, 'f', 2),
            QStringLiteral("missed %1, false alarm %2, confusion %3 of %4 s of speech")
                .arg(percent(rate.missed / rate.speech), percent(rate.falseAlarm / rate.speech),
                     percent(rate.confusion / rate.speech))
                .arg(rate.speech, 0, 'f', 1),
            met);
    }
    return all ? 0 : 2;
}

int longMeeting(int minutes, const QString& wav, const QString& turnsPath, const QString& dir)
{
    // A round of four lines lasts about 13 s; the rounds that fill the
    // minutes, once that is measured on a first go.
    test::SpokenShape shape{4, minutes * 60 / 13 + 1, true, true};
    std::optional<test::SpokenMeeting> meeting;
    // For 10 minutes the first go has 600 / 13 + 1 = 47 rounds. If that lasts only 500 s, the
    // second has ceil(47 * 600 / 500) + 1 = 58. The second result is taken as it stands, whatever
    // its length.
    for (int attempt = 0; attempt < 2; ++attempt) {
        meeting = test::speakMeeting(test::distinctVoices().mid(0, 4), test::spokenLines(shape), {}, dir);
        if (!meeting || meeting->seconds() >= minutes * 60)
            break;
        // Rounding up and adding one more round leaves room for rounds that turn out shorter than
        // the measured average.
        shape.rounds = static_cast<int>(std::ceil(shape.rounds * minutes * 60 / meeting->seconds())) + 1;
    }
    // `meeting` is empty here if the synthesis failed on either go, since the loop also ends on
    // that.
    if (!meeting || !test::writeSpokenWav(*meeting, wav)) {
        std::fprintf(stderr, "diarization bench: espeak-ng or sox could not make the meeting\n");
        return 1;
    }
    QFile f(turnsPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return 1;
    // One turn per line as start, end and speaker, apart by spaces. score() reads the fields back
    // in this order, so the two have to change together.
    QTextStream out(&f);
    for (const test::ReferenceTurn& t : meeting->turns)
        out << t.start << ' ' << t.end << ' ' << t.speaker << '\n';
    // Prints the real length in seconds, which may exceed the minutes asked for, and the number of
    // speakers.
    std::printf("%.1f %d\n", meeting->seconds(), meeting->speakers);
    return 0;
}

// Prints "DER_PERCENT FOUND SPEAKERS".
int score(const QString& turnsPath, const QString& answerPath)
{
    QFile t(turnsPath);
    QFile a(answerPath);
    if (!t.open(QIODevice::ReadOnly | QIODevice::Text) || !a.open(QIODevice::ReadOnly))
        return 1;
    std::vector<test::ReferenceTurn> reference;
    int speakers = 0;
    QTextStream in(&t);
    while (!in.atEnd()) {
        test::ReferenceTurn turn{};
        in >> turn.start >> turn.end >> turn.speaker;
        // After the last turn the final line break is still unread, so atEnd() does not hold yet
        // and one more read is tried. It fails, and leaving here keeps that empty turn out of the
        // reference.
        if (in.status() != QTextStream::Ok)
            break;
        reference.push_back(turn);
        // The count is the highest speaker number plus one, so it relies on numbering from 0
        // without gaps: turns of 0, 1 and 3 would count as 4 speakers.
        speakers = std::max(speakers, turn.speaker + 1);
    }
    // Text that does not parse as JSON gives an empty object, hence no segments, and is scored as
    // an answer that found no one.
    const QJsonObject answer = QJsonDocument::fromJson(a.readAll()).object();
    QStringList labels;
    std::vector<test::HypothesisTurn> hypothesis;
    for (const QJsonValue& v : answer.value(QStringLiteral("segments")).toArray()) {
        const QJsonObject s = v.toObject();
        // Labels are numbered in the order they first appear: "B", "A", "B" become 0, 1, 0. A
        // segment without a speaker has the empty string as its label, and that counts as a
        // speaker of its own.
        const QString speaker = s.value(QStringLiteral("speaker")).toString();
        if (!labels.contains(speaker))
            labels.append(speaker);
        hypothesis.push_back({s.value(QStringLiteral("start")).toDouble(), s.value(QStringLiteral("end")).toDouble(),
                              static_cast<int>(labels.indexOf(speaker))});
    }
    const test::ErrorRate rate = test::diarizationErrorRate(reference, hypothesis);
    std::printf("%.1f %lld %d\n", 100 * rate.der(), static_cast<long long>(labels.size()), speakers);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The sizes include the program's name, so a mode with one argument has three entries.
    if (args.size() == 3 && args[1] == QStringLiteral("conditions"))
        return conditions(args[2]);
    // Minutes that are not a number turn into 0, which makes a meeting of a single round.
    if (args.size() == 6 && args[1] == QStringLiteral("meeting"))
        return longMeeting(args[2].toInt(), args[3], args[4], args[5]);
    if (args.size() == 4 && args[1] == QStringLiteral("score"))
        return score(args[2], args[3]);
    std::fprintf(stderr, "usage: diarization_bench conditions WORKDIR | meeting MINUTES OUT.wav OUT.turns WORKDIR | "
                         "score OUT.turns ANSWER.json\n");
    // 64 is the customary exit code for wrong usage (EX_USAGE), distinct from the 1 and 2 that the
    // modes return.
    return 64;
}
